// The readers and the engine tell a path's separators with one function
// (engine/paths.h). This program is compiled without optimisation (see
// CMakeLists.txt), so the header's function is emitted here rather than
// inlined, and it is linked with the readers' file helpers: a second
// definition of it there would not link on Windows.
#include <gtest/gtest.h>

#include "engine/paths.h"
#include "engine/readers/reader_files.h"

namespace {

TEST(OneSeparatorTest, TheReadersJoinWithASeparatorTheEngineSplitsOn) {
  EXPECT_TRUE(IsPathSeparator(PathSeparator()));
  EXPECT_TRUE(IsPathSeparator('/'));
#ifdef _WIN32
  EXPECT_TRUE(IsPathSeparator('\\'));
#else
  EXPECT_FALSE(IsPathSeparator('\\'));
#endif
}

}  // namespace
