// The stored names behind the tree's rows: what a selection hands to the
// engine when the archive's names are not the tree's paths.
#include "desktop/window/stored_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qbzip {
namespace {

using Names = std::vector<std::wstring>;

// Folder and File differ only in the third field, the folder flag. The remaining fields are the
// same fillers in both, so path and flag alone tell the rows of these tests apart.
ListRow Folder(const std::wstring& path) { return ListRow{path, L"", true, 0, 0, L"", -1, 0}; }
ListRow File(const std::wstring& path) { return ListRow{path, L"", false, 0, 0, L"", -1, 0}; }

// Only empty components go: "docs//a.txt" and "/docs/a.txt" both become "docs/a.txt", and "//"
// leaves nothing. A "." component and a backslash stay as they are, so "a\b" is one component.
TEST(StoredNames, TreePathsDropEmptyComponents) {
  struct Case {
    std::wstring stored, path;
  } cases[] = {{L"/docs/a.txt", L"docs/a.txt"}, {L"docs//a.txt", L"docs/a.txt"}, {L"docs/", L"docs"},
               {L"./a.txt", L"./a.txt"},         {L"//", L""},                    {L"a\\b", L"a\\b"}};
  for (const Case& c : cases) EXPECT_EQ(TreePathOfStoredName(c.stored), c.path) << testing::PrintToString(c.stored);
}

// One row may stand for many stored names. Folder "a" over "a/", "a/x", "b.txt", "a/b/y", "a/b/"
// gives the four names at or below "a" in listed order, "a/b/y" before "a/b/". Across rows the
// order of selection leads, and a name already given is not repeated.
TEST(StoredNames, SelectionsGiveTheNamesThatMadeTheirPaths) {
  struct Case {
    const char* why;
    Names stored;
    std::vector<ListRow> rows;
    Names names;
  } cases[] = {
      {"a folder gives itself and everything below, as listed",
       {L"a/", L"a/x", L"b.txt", L"a/b/y", L"a/b/"},
       {Folder(L"a")},
       {L"a/", L"a/x", L"a/b/y", L"a/b/"}},
      {"absolute names: the folder is not empty and the file keeps its slash",
       {L"/docs/a.txt", L"/docs/b/c.txt", L"/top.txt"},
       {Folder(L"docs"), File(L"top.txt")},
       {L"/docs/a.txt", L"/docs/b/c.txt", L"/top.txt"}},
      {"doubled slashes", {L"docs//a.txt", L"docs/"}, {File(L"docs/a.txt")}, {L"docs//a.txt"}},
      {"a dot folder", {L"./", L"./a.txt", L"./s/b.txt"}, {Folder(L".")}, {L"./", L"./a.txt", L"./s/b.txt"}},
      {"two stored names at one path both go",
       {L"x/y", L"x//y"},
       {File(L"x/y")},
       {L"x/y", L"x//y"}},
      {"neighbours whose names begin alike stay out",
       {L"a-b/x", L"a/x", L"a0/x", L"a.txt", L"ab"},
       {Folder(L"a")},
       {L"a/x"}},
      {"no duplicates across rows, first-seen order",
       {L"a/x", L"b/y", L"c"},
       {File(L"c"), Folder(L"a"), Folder(L"b"), File(L"c")},
       {L"c", L"a/x", L"b/y"}},
      {"a file that also has children is only itself", {L"f", L"f/g"}, {File(L"f")}, {L"f"}},
      {"a row no name backs still names something", {L"a/x"}, {File(L"gone.txt")}, {L"gone.txt"}},
      {"nothing selected", {L"a/x"}, {}, {}},
  };
  for (const Case& c : cases) {
    // The index is always used together with the very list it was built from.
    const StoredNameIndex index = IndexStoredNames(c.stored);
    // These pointers refer into c.rows, which stays unchanged until the call returns.
    std::vector<const ListRow*> rows;
    for (const ListRow& row : c.rows) rows.push_back(&row);
    EXPECT_EQ(StoredNamesOfRows(index, c.stored, rows), c.names) << c.why;
  }
}

// Here a row yields exactly one name, where a selection may yield several: for "x/y" and "x//y" a
// selection gives both, this lookup the last listed. Folder names come without the closing slash,
// so "a/" gives "a", and a folder with no entry of its own is cut from a name below it:
// "/docs/b/c.txt" gives "/docs/b".
TEST(StoredNames, OneNamePerRowForCommands) {
  struct Case {
    const char* why;
    Names stored;
    ListRow row;
    std::wstring name;
  } cases[] = {
      {"plain file", {L"a/x.txt"}, File(L"a/x.txt"), L"a/x.txt"},
      {"absolute file", {L"/docs/a.txt"}, File(L"docs/a.txt"), L"/docs/a.txt"},
      {"the last listed name is the one shown", {L"x/y", L"x//y"}, File(L"x/y"), L"x//y"},
      {"a folder entry does not name a file", {L"f", L"f/"}, File(L"f"), L"f"},
      {"folder from its own entry", {L"a/", L"a/x"}, Folder(L"a"), L"a"},
      {"implicit absolute folder", {L"/docs/b/c.txt"}, Folder(L"docs/b"), L"/docs/b"},
      {"doubled slashes inside", {L"p//q//r.txt"}, Folder(L"p/q"), L"p//q"},
      {"unknown row", {L"a"}, File(L"b"), L"b"},
  };
  for (const Case& c : cases) EXPECT_EQ(StoredNameOfRow(IndexStoredNames(c.stored), c.stored, c.row), c.name) << c.why;
}

}  // namespace
}  // namespace qbzip
