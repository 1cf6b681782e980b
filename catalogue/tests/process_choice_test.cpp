// The language choice of a whole process, from its real command line,
// environment and locale. ctest runs this program several times with
// different arguments and environments; QB_TEST_EXPECT_LANG names the
// language each run must end up with.
#include <gtest/gtest.h>

#include <cstdlib>

#include "catalogue/translator.h"

namespace {

TEST(ProcessChoice, ChoosesTheExpectedLanguage) {
  const char* expected = std::getenv("QB_TEST_EXPECT_LANG");
  ASSERT_NE(expected, nullptr) << "run through ctest";
  EXPECT_STREQ(LanguageCode(), expected);
}

}  // namespace
