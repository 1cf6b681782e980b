// The archive tree model: building, totals, rows, and the paths drag-out and
// smart extraction rely on.
#include "desktop/jobs/archive_tree.h"

#include "desktop/jobs/disk_entry_name.h"
#include "desktop/jobs/list_row_order.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

namespace qbzip {
namespace {

using Names = std::vector<std::wstring>;

// Three-way comparison by code unit, with a negative, zero or positive result. It stands in for
// the collation that the row functions take as a parameter, so the expected orders do not depend
// on a locale.
int Ordinal(const std::wstring& a, const std::wstring& b) { return a.compare(b); }

// A missing path is recorded as a failure and answered with a shared empty node, so the caller can
// go on checking fields without a null dereference.
const Node& At(const Node& root, const std::wstring& path) {
  const Node* node = NodeAtPath(&root, path);
  EXPECT_NE(node, nullptr) << testing::PrintToString(path);
  static const Node kNone;
  return node != nullptr ? *node : kNone;
}

// Totals are checked on folders at several depths. With x/y/z at 5 bytes and x/w at 7, both x and
// the root must show 12 bytes and two files, and the one unknown compressed size makes x/y, x and
// the root all unknown.
TEST(ArchiveTree, BuildsFoldersFilesAndTotals) {
  struct Expect {
    std::wstring path;
    bool isFolder;
    // On a folder these are totals over what lies below it; on a file they are its own values,
    // with a file count of 0. A csize of -1 means unknown.
    std::int64_t size, fileCount, csize;
    // Child names in the order the listing first mentions them, not sorted.
    Names children;
  };
  struct Case {
    const char* why;
    // Entries are given as name, size, compressed size and time. A trailing slash marks a folder
    // entry.
    std::vector<ListedEntry> entries;
    std::vector<Expect> nodes;
  } cases[] = {
      {"implied and listed folders, in the order first met",
       {{L"a/b/c.txt", 10, 4, 99}, {L"a/d/", 0, -1, 5}},
       {{L"", true, 10, 1, -1, {L"a"}},  // a/d holds nothing known: csize 0, yet a/d/ itself is -1? no: empty folder 0
        {L"a", true, 10, 1, 4, {L"b", L"d"}},
        {L"a/b/c.txt", false, 10, 0, 4, {}},
        {L"a/d", true, 0, 0, 0, {}}}},
      {"a folder entry alone", {{L"a/", 0, -1, 0}}, {{L"a", true, 0, 0, 0, {}}}},
      {"an unknown compressed size spreads up",
       {{L"x/y/z", 5, -1, 0}, {L"x/w", 7, 3, 0}},
       {{L"", true, 12, 2, -1, {L"x"}}, {L"x", true, 12, 2, -1, {L"y", L"w"}}, {L"x/y", true, 5, 1, -1, {L"z"}}}},
      {"the later of two listings of one path wins",
       {{L"f", 1, 1, 1}, {L"f", 2, 2, 2}},
       {{L"", true, 2, 1, 2, {L"f"}}, {L"f", false, 2, 0, 2, {}}}},
      {"a file with children stays a file and counts once",
       {{L"x", 3, 3, 0}, {L"x/y", 4, 4, 0}},
       {{L"", true, 3, 1, 3, {L"x"}}, {L"x", false, 3, 0, 3, {L"y"}}}},
      {"empty pieces and names dropped; backslash and dots are names",
       {{L"", 9, 9, 0}, {L"///", 0, 0, 0}, {L"a//b\\c", 1, 1, 0}, {L"./..", 2, 2, 0}},
       {{L"", true, 3, 2, 3, {L"a", L"."}}, {L"a/b\\c", false, 1, 0, 1, {}}, {L"./..", false, 2, 0, 2, {}}}},
  };
  // The first case: a/d is an empty folder, so its csize is 0 and a's is 4;
  // the root holds only a, so its csize is a's.
  cases[0].nodes[0].csize = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::unique_ptr<Node> root = BuildTree(c.entries);
    EXPECT_TRUE(root->name.empty() && root->isFolder && root->mtime == 0);
    for (const Expect& e : c.nodes) {
      const Node& node = At(*root, e.path);
      SCOPED_TRACE(testing::PrintToString(e.path));
      EXPECT_EQ(node.isFolder, e.isFolder);
      EXPECT_EQ(node.size, e.size);
      EXPECT_EQ(node.fileCount, e.fileCount);
      EXPECT_EQ(node.csize, e.csize);
      EXPECT_EQ(node.childNames, e.children);
      // The map and the order list must hold equally many children; a path listed twice would
      // break this if its name were added to the list again.
      EXPECT_EQ(node.children.size(), node.childNames.size());
      // Folders carry no time, even where the listing gives one, as the 5 on "a/d/" does.
      if (node.isFolder) EXPECT_EQ(node.mtime, 0);
    }
  }
  // A null root gives null, an empty path gives the root itself, and a missing component gives
  // null.
  EXPECT_EQ(NodeAtPath(nullptr, L"a"), nullptr);
  std::unique_ptr<Node> root = BuildTree({{L"a/b", 1, 1, 0}});
  EXPECT_EQ(NodeAtPath(root.get(), L""), root.get());
  EXPECT_EQ(NodeAtPath(root.get(), L"a/missing"), nullptr);
  EXPECT_EQ(At(*root, L"a/b").mtime, 0);
}

// The tree built the plain way, one ordered-map look-up per component of
// the split name: what the builder's hash index must give node for node.
std::unique_ptr<Node> PlainTree(const std::vector<ListedEntry>& entries) {
  // The root stays at Node's defaults, so the comparison also requires BuildTree's root to match
  // those. Totals are not computed in this tree.
  auto root = std::make_unique<Node>();
  for (const ListedEntry& entry : entries) {
    // Skipped before back() is called, which is undefined on an empty string.
    if (entry.name.empty()) continue;
    const bool folderEntry = entry.name.back() == L'/';
    // A name made of slashes alone splits into no parts, so the loop below adds nothing for it.
    const Names parts = SplitEntryPath(entry.name);
    Node* current = root.get();
    for (std::size_t k = 0; k < parts.size(); ++k) {
      const bool last = k + 1 == parts.size();
      auto found = current->children.find(parts[k]);
      if (found == current->children.end()) {
        auto node = std::make_unique<Node>();
        node->name = parts[k];
        // Decided once, when the path is first met. A component with more below it is a folder,
        // and so is the last one of a folder entry; a later folder entry leaves an existing node
        // as it is.
        node->isFolder = !last || folderEntry;
        // Done only when the node is created, so a repeated name keeps its first position and
        // appears once.
        current->childNames.push_back(parts[k]);
        found = current->children.emplace(parts[k], std::move(node)).first;
      }
      Node* next = found->second.get();
      // A file entry overwrites whatever stands at the path. "d/f" listed with 1 and then 2 ends
      // at 2, and "z/" followed by "z" becomes a file. Children already attached stay.
      if (last && !folderEntry) {
        next->isFolder = false;
        next->size = entry.size;
        next->csize = entry.csize;
        next->mtime = entry.mtime;
      }
      current = next;
    }
  }
  return root;
}

// Walks both trees together. A failed ASSERT leaves only the current call, so sibling folders are
// still compared.
void ExpectSameShape(const Node& got, const Node& plain, const std::wstring& path) {
  SCOPED_TRACE(testing::PrintToString(path));
  EXPECT_EQ(got.name, plain.name);
  EXPECT_EQ(got.isFolder, plain.isFolder);
  // Folder sizes are left out because the plain tree has no totals to compare with.
  if (!got.isFolder) {
    EXPECT_EQ(got.size, plain.size);
    EXPECT_EQ(got.csize, plain.csize);
    EXPECT_EQ(got.mtime, plain.mtime);
  }
  // Must hold before the recursion: equal name lists, equal map sizes and the count check below
  // make both at() calls valid.
  ASSERT_EQ(got.childNames, plain.childNames);
  ASSERT_EQ(got.children.size(), plain.children.size());
  for (const std::wstring& name : plain.childNames) {
    ASSERT_EQ(got.children.count(name), 1u) << testing::PrintToString(name);
    ExpectSameShape(*got.children.at(name), *plain.children.at(name), path + L"/" + name);
  }
}

TEST(ArchiveTree, BuilderGivesThePlainTreeOnTrickyNames) {
  struct Case {
    const char* why;
    std::vector<ListedEntry> entries;
  } cases[] = {
      {"one name in many folders, and unsorted",
       {{L"b/x", 1, 1, 1}, {L"a/x", 2, 2, 2}, {L"x", 3, 3, 3}, {L"a/b/x", 4, -1, 4}, {L"b/a/x/", 0, -1, 0}}},
      {"a path listed twice, a folder given before and after its files",
       {{L"d/", 0, -1, 0}, {L"d/f", 1, 1, 1}, {L"d/f", 2, 2, 2}, {L"e/g", 3, 3, 3}, {L"e/", 0, -1, 0}, {L"d/", 0, 0, 0}}},
      {"a file that gets children, a folder entry over a file",
       {{L"x", 3, 3, 0}, {L"x/y", 4, 4, 0}, {L"x/", 0, -1, 0}, {L"z/", 0, -1, 0}, {L"z", 5, 5, 5}}},
      {"dot prefixes and empty pieces",
       {{L"./a", 1, 1, 0}, {L"a", 2, 2, 0}, {L".//./a", 3, 3, 0}, {L"/lead", 4, 4, 0}, {L"a//b///", 0, -1, 0},
        {L"///", 0, 0, 0}, {L"", 9, 9, 0}, {L"../up", 5, 5, 0}}},
      {"names that differ only in case, or by a trailing dot or space",
       {{L"Read.me", 1, 1, 0}, {L"read.me", 2, 2, 0}, {L"READ.ME/x", 3, 3, 0}, {L"read.me.", 4, 4, 0},
        {L"read.me ", 5, 5, 0}}},
      {"Korean names, composed and not",
       {{L"\uBB38\uC11C/\uBCF4\uACE0\uC11C.hwp", 1, 1, 0}, {L"\uBB38\uC11C/", 0, -1, 0},
        {L"\u1106\u116E\u11AB\u1109\u1165/a", 2, 2, 0}, {L"\uBB38\uC11C/\uBCF4\uACE0\uC11C.hwp", 7, 7, 7}}},
      {"a backslash is part of a name", {{L"a\\b", 1, 1, 0}, {L"a/b", 2, 2, 0}, {L"a\\b/c", 3, 3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::unique_ptr<Node> plain = PlainTree(c.entries);
    ExpectSameShape(*BuildTree(c.entries), *plain, L"");
    // Fed one entry at a time, and a builder used again starts empty.
    TreeBuilder builder;
    // This first tree is thrown away. If Finish left any state in the builder, "left" would turn
    // up as an extra child of the root in the next comparison.
    builder.Add({L"left/over", 1, 1, 1});
    builder.Finish();
    for (const ListedEntry& entry : c.entries) builder.Add(entry);
    ExpectSameShape(*builder.Finish(), *plain, L"");
  }
}

// The entry "docs/file" is both a file and a parent. It shows up in the folder tree because it has
// children, but counts as a file among the rows.
TEST(ArchiveTree, SubfoldersAndRows) {
  std::unique_ptr<Node> root = BuildTree({{L"docs/a.TXT", 10, 5, 3},
                                          {L"docs/sub/deep/x", 1, 1, 1},
                                          {L"docs/b.tx", 30, 9, 2},
                                          {L"docs/file", 4, 4, 4},
                                          {L"docs/file/child", 1, 1, 1},
                                          {L"docs/empty/", 0, -1, 0},
                                          {L"docs/c.txt", 20, 7, 1}});
  // A file that has children still appears in the folder tree.
  std::vector<SubfolderRow> folders = SubfoldersOf(*root, L"docs");
  // An ASSERT, since the lines below index into the list.
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0].path, L"docs/sub");
  EXPECT_TRUE(folders[0].hasSubfolders);
  EXPECT_EQ(folders[1].name, L"file");
  // Its one child is a plain file, so there is nothing to expand; "docs/sub" has the folder "deep"
  // below it.
  EXPECT_FALSE(folders[1].hasSubfolders);
  EXPECT_EQ(folders[2].name, L"empty");
  EXPECT_TRUE(SubfoldersOf(*root, L"nowhere").empty());

  // Filter "txt", column 1 (size), descending: c.txt with 20 comes before a.TXT with 10. Without
  // the filter b.tx with 30 would lead.
  std::vector<ListRow> rows = FolderRows(*root, L"docs", L"txt", 1, -1, Ordinal);
  ASSERT_EQ(rows.size(), 2u);  // a.TXT matches after lower-casing; b.tx does not
  EXPECT_EQ(rows[0].name, L"c.txt");
  EXPECT_EQ(rows[0].path, L"docs/c.txt");
  EXPECT_EQ(rows[1].name, L"a.TXT");
  EXPECT_EQ(rows[1].typeText, L"TXT 파일");

  rows = FolderRows(*root, L"docs", L"", 0, 1, Ordinal);
  Names order;
  for (const ListRow& r : rows) order.push_back(r.name);
  // Folders first (the file with children is a file), then names.
  EXPECT_EQ(order, (Names{L"empty", L"sub", L"a.TXT", L"b.tx", L"c.txt", L"file"}));
  // The one file below "docs/sub" lies two levels down in "deep", so the count covers the whole
  // subtree.
  EXPECT_EQ(rows[1].fileCount, 1);
  EXPECT_EQ(rows[1].typeText, L"폴더");

  // The optional last function may supply a type text of its own for a node.
  rows = FolderRows(*root, L"docs", L"", 0, 1, Ordinal,
                    [](const Node& n) { return n.name == L"b.tx" ? std::wstring(L"Text") : std::wstring(); });
  EXPECT_EQ(rows[3].typeText, L"Text");
  EXPECT_EQ(rows[2].typeText, L"TXT 파일");  // an empty answer keeps the own text
  EXPECT_TRUE(FolderRows(*root, L"nowhere", L"", 0, 1, Ordinal).empty());
}

TEST(ArchiveTree, RowOrderByColumnAndDirection) {
  // Fields run name, path, folder flag, size, file count, type text, compressed size, time. The
  // two files are set up so that `small` comes first by size but last by name, type, compressed
  // size and time.
  ListRow folder{L"f", L"f", true, 0, 0, L"폴더", 0, 0};
  ListRow small{L"s", L"s", false, 1, 0, L"B", 5, 9};
  ListRow large{L"l", L"l", false, 9, 0, L"A", 1, 1};
  // Folders lead in both directions and for a column number that does not exist (9).
  for (int column : {0, 1, 2, 3, 4, 5, 9}) {
    for (int direction : {1, -1}) {
      EXPECT_TRUE(ListRowLess(folder, small, column, direction, Ordinal));
      EXPECT_FALSE(ListRowLess(small, folder, column, direction, Ordinal));
      // A row is not less than itself in either direction. Sorting needs this, and a descending
      // order made by simply negating the ascending answer would break it.
      EXPECT_FALSE(ListRowLess(small, small, column, direction, Ordinal));
    }
  }
  struct Case {
    int column;
    bool smallFirstAscending;
  } cases[] = {{0, false}, {1, true}, {3, false}, {4, false}, {5, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(ListRowLess(small, large, c.column, 1, Ordinal), c.smallFirstAscending) << c.column;
    EXPECT_EQ(ListRowLess(small, large, c.column, -1, Ordinal), !c.smallFirstAscending) << c.column;
  }
  EXPECT_FALSE(ListRowLess(small, large, 2, 1, Ordinal));  // equal counts
  EXPECT_FALSE(ListRowLess(small, large, 9, 1, Ordinal));  // no such column

  // An unknown compressed size (-1) comes before every known one ascending,
  // after them descending; folders stay first either way.
  ListRow unknown{L"u", L"u", false, 1, 0, L"B", -1, 9};
  ListRow empty{L"e", L"e", false, 0, 0, L"B", 0, 9};
  EXPECT_TRUE(ListRowLess(unknown, empty, 4, 1, Ordinal));
  EXPECT_FALSE(ListRowLess(empty, unknown, 4, 1, Ordinal));
  EXPECT_TRUE(ListRowLess(empty, unknown, 4, -1, Ordinal));
  ListRow unknownFolder{L"g", L"g", true, 0, 0, L"폴더", -1, 0};
  // Both compressed sizes are -1 here, so the folder flag alone decides.
  EXPECT_TRUE(ListRowLess(unknownFolder, unknown, 4, -1, Ordinal));
  EXPECT_FALSE(ListRowLess(unknown, unknownFolder, 4, 1, Ordinal));
}

// Ordinal order's collation key: the text's code units, big-endian.
std::string OrdinalKey(const std::wstring& text) {
  // High byte first, so comparing the keys byte by byte gives code unit order: "b" becomes 00 62
  // and U+D55C becomes D5 5C. Only the low 16 bits of a character are stored, which is enough for
  // the names used here.
  std::string key;
  for (wchar_t c : text) {
    key += static_cast<char>((c >> 8) & 0xFF);
    key += static_cast<char>(c & 0xFF);
  }
  return key;
}

// Sorting by precomputed keys has to give the same rows as calling the comparison, ties included.
TEST(ArchiveTree, RowsSortedByKeysAsByComparisonTiesInListingOrder) {
  // Names that tie under a case-blind comparison keep the listing order.
  auto caseBlind = [](const std::wstring& a, const std::wstring& b) {
    std::wstring x = a, y = b;
    for (wchar_t& c : x) c = static_cast<wchar_t>(towlower(c));
    for (wchar_t& c : y) c = static_cast<wchar_t>(towlower(c));
    return x.compare(y);
  };
  // Folds case exactly as the comparison above does. A key maker and a comparison that disagree
  // would give two different orders.
  auto caseBlindKey = [](const std::wstring& text) {
    std::wstring lower = text;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
    return OrdinalKey(lower);
  };
  std::vector<ListedEntry> entries = {{L"b.txt", 3}, {L"B.TXT", 1}, {L"a.doc", 2}, {L"z/", 0},
                                      {L"A.DOC", 5}, {L"c.txt", 4}, {L"y/k", 0},   {L"b.Txt", 6}};
  std::unique_ptr<Node> root = BuildTree(entries);
  // Columns 0 and 3 are the ones ordered by text, name and type, where the keys come into play.
  for (int column : {0, 3}) {
    for (int direction : {1, -1}) {
      std::vector<ListRow> byCompare = FolderRows(*root, L"", L"", column, direction, caseBlind);
      std::vector<ListRow> byKey = FolderRows(*root, L"", L"", column, direction, caseBlind, {}, caseBlindKey);
      Names compared, keyed;
      for (const ListRow& r : byCompare) compared.push_back(r.name);
      for (const ListRow& r : byKey) keyed.push_back(r.name);
      EXPECT_EQ(keyed, compared) << column << " " << direction;
      if (column == 0 && direction == 1) {
        EXPECT_EQ(keyed, (Names{L"y", L"z", L"a.doc", L"A.DOC", L"b.txt", L"B.TXT", L"b.Txt", L"c.txt"}));
      }
      if (column == 0 && direction == -1) {
        // Descending is not the ascending list reversed: b.txt, B.TXT and b.Txt tie and stay in
        // listing order in both directions.
        EXPECT_EQ(keyed, (Names{L"z", L"y", L"c.txt", L"b.txt", L"B.TXT", L"b.Txt", L"a.doc", L"A.DOC"}));
      }
    }
  }
  // Number columns ignore the key maker.
  std::vector<ListRow> bySize = FolderRows(*root, L"", L"", 1, 1, caseBlind, {}, caseBlindKey);
  // The folders y and z take the first two places, so index 2 is the smallest file, B.TXT with 1
  // byte, and the last is b.Txt with 6.
  EXPECT_EQ(bySize[2].name, L"B.TXT");
  EXPECT_EQ(bySize.back().name, L"b.Txt");
}

// The type comes from what follows the last dot, upper-cased, as long as it is plain letters or
// digits; a hyphen, a Hangul letter or nothing at all gives the bare word.
TEST(ArchiveTree, TypeAndSizeTexts) {
  struct TypeCase {
    std::wstring name, text;
  } types[] = {{L"a.tar.gz", L"GZ 파일"}, {L"README", L"파일"}, {L"a.", L"파일"}, {L"a.b-c", L"파일"},
               {L"x.Mp3", L"MP3 파일"}, {L"x.\ud55c", L"파일"}};
  for (const TypeCase& c : types) {
    Node file;
    file.name = c.name;
    file.isFolder = false;
    EXPECT_EQ(TypeText(file), c.text);
  }
  // 1572864 / 1048576 gives "1.5 MB", while 102400 / 1024 gives "100 KB" without a decimal. TB is
  // the largest unit, so bigger values just grow in number, and a negative size stays in bytes.
  struct SizeCase {
    std::int64_t bytes;
    std::wstring text;
  } sizes[] = {{-5, L"-5 B"},          {0, L"0 B"},         {1023, L"1023 B"},       {1024, L"1.0 KB"},
               {102400, L"100 KB"},    {1572864, L"1.5 MB"}, {1073741824, L"1.0 GB"},
               {1024LL * 1024 * 1024 * 1024 * 2048, L"2048 TB"}};
  for (const SizeCase& c : sizes) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

// The first row's names give no path at all: a ".." component, a colon, a trailing dot or space in
// any component, or nothing left after "." is skipped. Spellings that lead to one disk path, such
// as "g/h" and "g\\h", give it once.
TEST(ArchiveTree, DragOutPathsNameTheFilesTheEngineWrites) {
  struct Case {
    Names entries;
    Names paths;
  } cases[] = {
      {{L"a/../b", L"c:/x", L"d /e", L"g.", L"g/h./i", L"", L"./", L"/./."}, {}},
      // "." components are skipped as the engine skips them (a tar of ".").
      {{L"./f", L"./d/./e", L".\\g"}, {L"C:\\tmp\\f", L"C:\\tmp\\d\\e", L"C:\\tmp\\g"}},
      {{L"g/h", L"g\\h", L"g//h/"}, {L"C:\\tmp\\g\\h"}},
      {{L"dir/", L"\ud55c\uae00/\ud30c\uc77c.txt"}, {L"C:\\tmp\\dir", L"C:\\tmp\\\ud55c\uae00\\\ud30c\uc77c.txt"}},
      {{L"/", L"//"}, {}},  // nothing below the root
  };
  // The folder is passed with extra separators at its end, which must not show up in the results.
  for (const Case& c : cases) EXPECT_EQ(DragOutPaths(L"C:\\tmp\\\\/", c.entries), c.paths);

  // Names the engine writes under another name: the path must be the file
  // it writes, never a device or a file that is not there.
  const Names renamed = {L"aux.c", L"sub/CON", L"q?.txt", L"a<b>|*\"", L"ctl\x01x", L"com1.txt/nul"};
  const std::vector<std::wstring> paths = DragOutPaths(L"C:\\t", renamed);
  // Each of these names must still yield a path, in the same order, so the loop can pair them by
  // index.
  ASSERT_EQ(paths.size(), renamed.size());
  for (std::size_t k = 0; k < renamed.size(); ++k) {
    std::wstring expected = L"C:\\t";
    std::wstring name = renamed[k];
    // Renames component by component. For "sub/CON" the pieces end at 3 and 7, then start becomes
    // 8, past the length of 7, and the loop stops.
    for (std::size_t start = 0; start <= name.size();) {
      std::size_t end = std::min(name.find(L'/', start), name.size());
      expected += L"\\" + EngineDiskName(name.substr(start, end - start));
      start = end + 1;
    }
    EXPECT_EQ(paths[k], expected);
  }
#ifdef _WIN32
  // Written out as literals, because the loop above takes its expected names from EngineDiskName
  // and would not notice a wrong rule there.
  EXPECT_EQ(paths[0], L"C:\\t\\aux_.c");
  EXPECT_EQ(paths[1], L"C:\\t\\sub\\CON_");
  EXPECT_EQ(paths[2], L"C:\\t\\q_.txt");
  EXPECT_EQ(paths[4], L"C:\\t\\ctl_x");
  EXPECT_EQ(paths[5], L"C:\\t\\com1_.txt\\nul_");
#endif
}

TEST(ArchiveTree, EngineDiskNameIsTheEnginesRule) {
  // The same answers the engine's own tests expect of its rule.
#ifdef _WIN32
  EXPECT_EQ(EngineDiskName(L"dir/aux.c"), L"dir/aux_.c");
  EXPECT_EQ(EngineDiskName(L"\ud55c\uae00?.txt"), L"\ud55c\uae00_.txt");
  // The final dot and the final space are replaced one by one, hence two underscores.
  EXPECT_EQ(EngineDiskName(L"trailing. "), L"trailing__");
#else
  EXPECT_EQ(EngineDiskName(L"dir/aux.c"), L"dir/aux.c");
#endif
  EXPECT_EQ(EngineDiskName(L"plain/\ud55c\uae00.txt"), L"plain/\ud55c\uae00.txt");
}

// A root is reported when every usable entry lies below one shared first component and no entry is
// that component as a file, wherever in the list it stands. Backslashes separate here and "."
// components are skipped, so "./top/a" and "top\\b" share "top". A lone "top/" has nothing below
// it and gives no root.
TEST(ArchiveTree, SingleRoot) {
  struct Case {
    Names entries;
    std::wstring root;
  } cases[] = {
      {{L"top/a", L"top/b/"}, L"top"},
      {{L"top/a", L"other/b"}, L""},
      {{L"top"}, L""},
      {{L"top", L"top/a"}, L""},
      // "top" may be a file beside the folder "top/": stripping would skip it.
      {{L"top/", L"top", L"top/a"}, L""},
      {{L"top/a", L"top/", L"top"}, L""},
      {{L"top/a", L"./top"}, L""},
      // Names only: whether the engine takes the root is the job's test.
      {{L"C:/a.txt"}, L"C:"},
      {{L"top:x/a", L"top:x/b/"}, L"top:x"},
      {{L"con/a.txt"}, L"con"},
      {{L"./top/a", L"top\\b"}, L"top"},
      {{L"top/"}, L""},
      {{L"./a", L"./b"}, L""},
      {{L"../x/a"}, L""},
      {{L"", L"///"}, L""},
      {{}, L""},
  };
  for (const Case& c : cases) EXPECT_EQ(SingleRootOf(c.entries), c.root) << testing::PrintToString(c.entries);
}

}  // namespace
}  // namespace qbzip
