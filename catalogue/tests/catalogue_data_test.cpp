// The real catalogue as generated from keys.txt and translations/: the shape
// the lookup relies on, whatever languages have been translated so far.
#include <gtest/gtest.h>

#include <cstring>

#include "catalogue/catalogue.h"

namespace {

TEST(CatalogueData, KeysAreSortedForTheBinarySearch) {
  ASSERT_GE(CatalogueKeyCount, 500);
  for (int i = 1; i < CatalogueKeyCount; ++i) {
    EXPECT_LT(std::strcmp(CatalogueKeys[i - 1], CatalogueKeys[i]), 0) << CatalogueKeys[i];
  }
}

TEST(CatalogueData, EveryTranslatedLanguageHoldsEveryKeyOnce) {
  EXPECT_STREQ(LanguageTable[0].code, "ko");
  EXPECT_EQ(LanguageTable[0].pairs, nullptr);
  EXPECT_STREQ(LanguageTable[1].code, "en");
  for (const LanguageRow& row : LanguageTable) {
    if (row.pairs == nullptr) {
      EXPECT_EQ(row.pairCount, 0) << row.code;
      continue;
    }
    ASSERT_EQ(row.pairCount, CatalogueKeyCount) << row.code;
    for (int i = 0; i < row.pairCount; ++i) {
      EXPECT_STREQ(row.pairs[i].source, CatalogueKeys[i]) << row.code;
      EXPECT_EQ(FindTranslationIn(row, CatalogueKeys[i]), row.pairs[i].translation) << row.code;
    }
  }
}

}  // namespace
