// The drag-out's plan: the engine runs that extract the dragged entries (one
// run for the whole archive, split --only runs otherwise), the progress line
// of each event, the dump file's bytes and the tree-drag hook's value.
#include "desktop/window/drag_out_plan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/jobs/engine_command_split.h"

namespace qbzip {
namespace {

// Collects the value after each --only. The inner increment steps over that value, so an entry
// that is itself called "--only" is not taken for the switch, and a switch at the very end without
// a value is ignored.
std::vector<std::wstring> OnlyNames(const std::vector<std::wstring>& args) {
  std::vector<std::wstring> names;
  for (std::size_t k = 0; k + 1 < args.size(); ++k) {
    if (args[k] == L"--only") names.push_back(args[++k]);
  }
  return names;
}

TEST(DragExtractRuns, WholeArchiveInOneRunWithoutOnly) {
  // "top/a.txt" is listed twice but dragged once. The drag still counts as the whole archive, so
  // names decide and not the number of entries.
  const std::vector<std::wstring> listing = {L"top/", L"top/a.txt", L"top/b/c.txt", L"top/a.txt"};
  const auto runs = DragExtractRuns(L"C:\\p\\bin\\quorbit-arc.exe", L"C:\\in.zip", L"C:\\T\\qbd1.tmp", L"",
                                    {L"top/", L"top/a.txt", L"top/b/c.txt"}, listing);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (std::vector<std::wstring>{L"extract", L"--in", L"C:\\in.zip", L"--dest", L"C:\\T\\qbd1.tmp"}));
}

// The listing also holds a.txt and d.txt, so the names have to be given. The password comes once,
// ahead of them; with an empty one, as in the test above, the switch is left out.
TEST(DragExtractRuns, PartOfTheArchiveAsOnlyNamesInOrderWithThePassword) {
  const std::vector<std::wstring> listing = {L"a.txt", L"b/", L"b/c.txt", L"d.txt"};
  const auto runs =
      DragExtractRuns(L"C:\\arc.exe", L"C:\\in.7z", L"C:\\T\\qbd2.tmp", L"secret", {L"b/", L"b/c.txt"}, listing);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (std::vector<std::wstring>{L"extract", L"--in", L"C:\\in.7z", L"--dest", L"C:\\T\\qbd2.tmp",
                                                L"--password", L"secret", L"--only", L"b/", L"--only", L"b/c.txt"}));
}

TEST(DragExtractRuns, LargeFolderSplitUnderTheCommandLineLimitIntoTheSameFolder) {
  // 5,000 entries of some 40 characters need about 230,000 characters as
  // one command line; the engine could not even start.
  std::vector<std::wstring> listing = {L"other.txt"};
  // A four-digit name has 36 characters; with quotes for its spaces and " --only " it takes 46,
  // and 5,000 of them make the 230,000. "other.txt" stays out of the drag, as otherwise a single
  // run without names would do.
  for (int k = 0; k < 5000; ++k) listing.push_back(L"big/folder with spaces/file-" + std::to_wstring(k) + L".dat");
  const std::wstring engine = L"C:\\Program Files\\Quorbit Zip\\bin\\quorbit-arc.exe";
  const std::vector<std::wstring> entries(listing.begin() + 1, listing.end());
  const auto runs = DragExtractRuns(engine, L"C:\\in.zip", L"C:\\T\\qbd3.tmp", L"pw", entries, listing);
  ASSERT_GT(runs.size(), 5u);
  std::vector<std::wstring> all;
  for (const auto& run : runs) {
    EXPECT_LT(EngineCommandLineLength(engine, run), kCommandLineLimit);
    // Guards the index below: extract, --in, the archive and --dest come first, so the folder is
    // the fifth argument.
    ASSERT_GE(run.size(), 5u);
    EXPECT_EQ(run[4], L"C:\\T\\qbd3.tmp") << "every run extracts into the drag's one folder";
    const auto names = OnlyNames(run);
    // A run without names would extract the whole archive, "other.txt" included.
    EXPECT_FALSE(names.empty());
    all.insert(all.end(), names.begin(), names.end());
  }
  EXPECT_EQ(all, entries) << "every entry exactly once, in order";
}

TEST(DragProgressLine, FollowsTheFileOfProgressLinesBelowTheFolder) {
  const std::wstring folder = L"C:\\Temp\\qbd7.tmp";
  struct Case {
    const char* op;
    const char* file;
    const char* name;
    const wchar_t* expected;
  };
  // A progress event is read by its file and an entry event by its name. The drag's folder is cut
  // off with either kind of slash behind it, while a path outside it is shown in full. Other
  // events give an empty line even when they carry a file.
  const Case cases[] = {
      {"progress", "C:\\Temp\\qbd7.tmp/docs/\xed\x95\x9c.txt", "", L"꺼내는 중… docs/한.txt"},
      {"progress", "C:\\Temp\\qbd7.tmp\\x.bin", "", L"꺼내는 중… x.bin"},
      {"progress", "D:\\elsewhere\\y.bin", "", L"꺼내는 중… D:\\elsewhere\\y.bin"},
      {"entry", "", "docs/a.txt", L"꺼내는 중… docs/a.txt"},
      {"progress", "", "", L""},
      {"done", "", "", L""},
      {"error", "C:\\Temp\\qbd7.tmp/z", "", L""},
  };
  for (const Case& c : cases) {
    ArcEvent event;
    event.op = c.op;
    event.file = c.file;
    event.name = c.name;
    EXPECT_EQ(DragProgressLine(event, folder), c.expected) << c.op << " " << c.file;
  }
}

// The last path ends in CR LF too, and no paths give no bytes at all.
TEST(DragDumpText, OnePathPerLineInUtf8WithCrLfAndNoByteOrderMark) {
  EXPECT_EQ(DragDumpText({}), "");
  EXPECT_EQ(DragDumpText({L"C:\\T\\qbd1.tmp\\문서", L"C:\\T\\qbd1.tmp\\a b.txt"}),
            "C:\\T\\qbd1.tmp\\\xeb\xac\xb8\xec\x84\x9c\r\nC:\\T\\qbd1.tmp\\a b.txt\r\n");
}

TEST(TreeDragHook, RootValueAndTheChainOfFoldersToExpand) {
  EXPECT_EQ(TreeDragFolder(L"<root>"), L"");
  EXPECT_EQ(TreeDragFolder(L"a/b"), L"a/b");
  EXPECT_EQ(TreeDragFolder(L"<ROOT>"), L"<ROOT>") << "only the exact word stands for the top level";
  // Parents come before their children, so each folder can be expanded before the next one is
  // looked for below it.
  EXPECT_EQ(FolderPathChain(L"a/b/c/d"), (std::vector<std::wstring>{L"a", L"a/b", L"a/b/c", L"a/b/c/d"}));
  // Empty parts from leading, doubled or trailing slashes add no step to the chain.
  EXPECT_EQ(FolderPathChain(L"/a//b/"), (std::vector<std::wstring>{L"a", L"a/b"}));
  EXPECT_TRUE(FolderPathChain(L"").empty());
}

}  // namespace
}  // namespace qbzip
