/*
 * Pins how source paths turn into entry names, with tables of literal inputs and results. Where
 * drives and backslashes matter, a bool argument selects the Windows rules, so both sets are
 * tested in one build. The tests go from reducing a path to a relative name, through cutting off a
 * base folder, to bringing the base into its plain form. They share no state and can run in any
 * order.
 */
#include "engine/added_names.h"

#include <gtest/gtest.h>

namespace {

// Only a whole ".." component is a parent reference: "..data/x" and "..." keep their dots. Paths
// made of nothing but a root or parents give the empty name.
TEST(SafeEntryName, RootsDrivesAndParents) {
  struct Case {
    const char* name;
    bool windows;
    const char* expected;
  } cases[] = {
      {"docs/a.txt", false, "docs/a.txt"},
      {"/home/user/a.txt", false, "home/user/a.txt"},
      {"//etc//passwd", false, "etc/passwd"},
      {"../a.txt", false, "a.txt"},
      {"../../x/../y", false, "y"},
      {"a/../../b", false, "b"},
      {"./a", false, "a"},
      {"a/./b", false, "a/./b"},
      {"..data/x", false, "..data/x"},
      {"...", false, "..."},
      {"..", false, ""},
      {"/", false, ""},
      {"dir/", false, "dir/"},
      {"C:a.txt", false, "C:a.txt"},
      {"C:\\Users\\kim\\a.txt", true, "Users/kim/a.txt"},
      {"C:a.txt", true, "a.txt"},
      {"c:/x", true, "x"},
      {"\\\\?\\C:\\long\\p", true, "long/p"},
      {"\\\\?\\UNC\\server\\share\\f", true, "server/share/f"},
      {"\\\\server\\share\\f", true, "server/share/f"},
      {"..\\..\\evil", true, "evil"},
      {"..data\\x", true, "..data/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeEntryName(c.name, c.windows), c.expected) << c.name;
}

// An empty result means "not below the base", while "." means the base itself. "/basement/x"
// begins with the text "/base" but lies in another folder.
TEST(RelativeBelow, ComponentsNotPrefixes) {
  EXPECT_EQ(RelativeBelow("/base", "/base/a/b.txt"), "a/b.txt");
  EXPECT_EQ(RelativeBelow("/base", "/base/..data/x"), "..data/x");
  EXPECT_EQ(RelativeBelow("/base", "/other/x"), "");
  EXPECT_EQ(RelativeBelow("/base", "/base"), ".");
  EXPECT_EQ(RelativeBelow("/base", "/basement/x"), "");
}

TEST(BaseFolderOf, DriveRootMeansRoot) {
  EXPECT_EQ(BaseFolderOf("C:", true).wstring(), L"C:\\");
  EXPECT_EQ(BaseFolderOf("C:\\", true).wstring(), L"C:\\");
  EXPECT_EQ(BaseFolderOf("C:", false).wstring(), L"C:");
  EXPECT_EQ(BaseFolderOf("/base", true).wstring(), L"/base");
}

// The long form of a base names the folder of its plain form; nothing else
// loses or gains a prefix.
TEST(BaseFolderOf, LongFormsAreTheirPlainForms) {
  // Only drive and UNC long forms have a plain form to return to, so the Volume and "\\.\" rows
  // come back unchanged.
  struct Case {
    const wchar_t* base;
    bool windows;
    const wchar_t* expected;
  } cases[] = {
      {L"\\\\?\\C:\\Users\\kim\\w", true, L"C:\\Users\\kim\\w"},
      {L"\\\\?\\c:\\", true, L"c:\\"},
      {L"\\\\?\\C:", true, L"C:\\"},
      {L"\\\\?\\UNC\\server\\share\\w", true, L"\\\\server\\share\\w"},
      {L"\\\\?\\unc\\server\\share", true, L"\\\\server\\share"},
      {L"\\\\?\\Volume{0b1c}\\w", true, L"\\\\?\\Volume{0b1c}\\w"},
      {L"\\\\server\\share\\w", true, L"\\\\server\\share\\w"},
      {L"\\\\.\\C:\\w", true, L"\\\\.\\C:\\w"},
      {L"\\\\?\\C:\\w", false, L"\\\\?\\C:\\w"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BaseFolderOf(c.base, c.windows).wstring(), c.expected) << std::filesystem::path(c.base).string();
  // A source path is only stripped: a bare drive stays a bare drive there.
  EXPECT_EQ(WithoutLongPathPrefix(L"\\\\?\\C:", true).wstring(), L"C:");
}

}  // namespace
