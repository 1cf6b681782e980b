// The main window's command decisions without a window: the drop plan over
// the cases a user meets, the read-only signatures, the context menu, the
// result and question texts, and which file an "open" run left on disk (over
// a folder tree held in the test, where links can be made, as Wine cannot).
#include "desktop/window/command_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "catalogue/translator.h"

namespace qbzip {
namespace {

// Hands the command rules plain values and compares what they return, so the decisions can be
// checked without a window or a running engine. The table tests put each row's label into the
// failure trace and go on after a mismatch, so one run reports all the rows that differ. Text that
// goes through translation is compared with the translator's own answer, which keeps those checks
// independent of the language in use. The opened-file test replaces directory listing with a
// callback that FakeDisk answers from a map.
TEST(DropPlan, CasesOfTheWindow) {
  // The values are positional, and the cases below show their order: an archive is open, its
  // format, its listing has finished, it has a password, it is read-only. Four of the five are
  // bools, so swapping two of them would still compile and quietly test another situation.
  const DropContext zipLoaded{true, L"zip", true, false, false};
  struct Case {
    const char* what;
    // Each dropped item is its path, whether it is an archive, and whether it is the archive now
    // open.
    std::vector<DroppedItem> dropped;
    DropContext context;
    DropAction action;
    // True when exactly one item was dropped and it is an archive, even if that is the open one; a
    // single text file gives false.
    bool single;
    bool canAdd;
    // The dropped paths without the open archive, so an archive cannot be offered to itself as
    // something to add.
    std::vector<std::wstring> others;
  };
  // canAdd needs a finished listing, a zip or 7z that is not read-only, and something dropped
  // besides the open archive. A password rules out adding to a 7z but not to a zip. With no
  // archive open, a lone archive is opened, while two archives or a plain file lead to a new
  // archive.
  const Case cases[] = {
      {"nothing dropped", {}, zipLoaded, DropAction::kNothing, false, false, {}},
      {"the open archive and one other file",
       {{L"C:\\a\\Open.ZIP", true, true}, {L"C:\\a\\b.txt", false, false}},
       zipLoaded, DropAction::kAsk, false, true, {L"C:\\a\\b.txt"}},
      {"only the open archive itself", {{L"C:\\a\\open.zip", true, true}}, zipLoaded, DropAction::kAsk, true, false, {}},
      {"one archive on an open zip", {{L"C:\\x.7z", true, false}}, zipLoaded, DropAction::kAsk, true, true, {L"C:\\x.7z"}},
      {"a 7z with a password", {{L"C:\\b.txt", false, false}}, {true, L"7z", true, true, false}, DropAction::kAsk,
       false, false, {L"C:\\b.txt"}},
      {"a 7z without a password", {{L"C:\\b.txt", false, false}}, {true, L"7z", true, false, false}, DropAction::kAsk,
       false, true, {L"C:\\b.txt"}},
      {"a zip with a password", {{L"C:\\b.txt", false, false}}, {true, L"zip", true, true, false}, DropAction::kAsk,
       false, true, {L"C:\\b.txt"}},
      {"EGG or ALZ by signature", {{L"C:\\b.txt", false, false}}, {true, L"", true, false, true}, DropAction::kAsk,
       false, false, {L"C:\\b.txt"}},
      {"read-only although named .zip", {{L"C:\\b.txt", false, false}}, {true, L"zip", true, false, true},
       DropAction::kAsk, false, false, {L"C:\\b.txt"}},
      {"a rar cannot take files", {{L"C:\\b.txt", false, false}}, {true, L"", true, false, false}, DropAction::kAsk,
       false, false, {L"C:\\b.txt"}},
      {"before the listing finished", {{L"C:\\b.txt", false, false}}, {true, L"zip", false, false, false},
       DropAction::kAsk, false, false, {L"C:\\b.txt"}},
      {"one archive, none open", {{L"C:\\x.zip", true, false}}, {}, DropAction::kOpenDropped, true, false,
       {L"C:\\x.zip"}},
      {"two archives, none open", {{L"C:\\x.zip", true, false}, {L"C:\\y.7z", true, false}}, {},
       DropAction::kNewArchive, false, false, {L"C:\\x.zip", L"C:\\y.7z"}},
      {"one file, none open", {{L"C:\\b.txt", false, false}}, {}, DropAction::kNewArchive, false, false,
       {L"C:\\b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DropPlan plan = PlanDrop(c.dropped, c.context);
    EXPECT_EQ(plan.action, c.action);
    EXPECT_EQ(plan.single, c.single);
    EXPECT_EQ(plan.canAdd, c.canAdd);
    EXPECT_EQ(plan.others, c.others);
    // The full list keeps the open archive that others leaves out: in the second case it has two
    // items and others has one.
    EXPECT_EQ(plan.all.size(), c.dropped.size());
  }
}

// The first four bytes decide. ALZ also depends on its fourth byte: 1 is accepted and 2 is not.
TEST(ReadOnlySignature, EggAndAlzOnly) {
  const unsigned char egg[] = {'E', 'G', 'G', 'A', 0};
  const unsigned char alz[] = {'A', 'L', 'Z', 1, 0};
  const unsigned char alzOther[] = {'A', 'L', 'Z', 2};
  const unsigned char zip[] = {'P', 'K', 3, 4};
  EXPECT_TRUE(IsReadOnlySignature(egg, sizeof egg));
  EXPECT_TRUE(IsReadOnlySignature(alz, 4));
  EXPECT_FALSE(IsReadOnlySignature(alzOther, 4));
  EXPECT_FALSE(IsReadOnlySignature(zip, 4));
  // The array does hold the whole signature, but the length passed says three bytes, so the answer
  // must respect the length and not look at the fourth.
  EXPECT_FALSE(IsReadOnlySignature(egg, 3));  // a file of three bytes
}

TEST(EngineArguments, TestAndOpenCarryThePasswordLast) {
  // With an empty password the switch is left out as well, so the engine never gets --password
  // without a value.
  EXPECT_EQ(TestArguments(L"C:\\a.zip", L""), (std::vector<std::wstring>{L"test", L"--in", L"C:\\a.zip"}));
  EXPECT_EQ(TestArguments(L"C:\\a.zip", L"pw"),
            (std::vector<std::wstring>{L"test", L"--in", L"C:\\a.zip", L"--password", L"pw"}));
  // The stored name goes as it is, oddities included.
  EXPECT_EQ(OpenEntryArguments(L"C:\\a.zip", L"C:\\t\\qbv1.tmp", L"/docs//a.txt", L"pw"),
            (std::vector<std::wstring>{L"extract", L"--in", L"C:\\a.zip", L"--dest", L"C:\\t\\qbv1.tmp", L"--only",
                                       L"/docs//a.txt", L"--password", L"pw"}));
}

TEST(CommandTexts, ResultBoxAndDeleteQuestion) {
  EXPECT_EQ(TestResultText(true, L"ignored"), Translate(L"검사 완료 — 손상 없음"));
  const std::wstring failed = TestResultText(false, L"CRC error in b.txt");
  // Needed beside the next check: if a translation lost its %ls, both sides there would lose the
  // message alike and still be equal.
  EXPECT_NE(failed.find(L"CRC error in b.txt"), std::wstring::npos) << "the engine's message is shown";
  EXPECT_EQ(failed, FormatTranslated(L"검사 실패: %ls", L"CRC error in b.txt"));

  EXPECT_EQ(DeleteDescription({L"docs"}), L"\u300Cdocs\u300D");
  // One name is quoted, several become a count. The number is passed as text because the pattern
  // takes %ls.
  EXPECT_EQ(DeleteDescription({L"a", L"b", L"docs/c"}), FormatTranslated(L"%ls개 항목", L"3"));
}

// The first argument adds commands 1 and 3 and enables 2, 4 and 5, the second changes the text of
// command 1, and the third greys command 8.
TEST(ContextMenu, ItemsFollowTheSelection) {
  auto commands = [](const std::vector<ContextMenuItem>& items) {
    std::vector<std::int32_t> out;
    for (const ContextMenuItem& item : items) out.push_back(item.command);
    return out;
  };
  // A set, so order does not matter here; a greyed 0 entry would still show up as an unexpected 0.
  auto greyed = [](const std::vector<ContextMenuItem>& items) {
    std::set<std::int32_t> out;
    for (const ContextMenuItem& item : items)
      if (item.greyed) out.insert(item.command);
    return out;
  };

  const auto none = ContextMenuItems(false, false, true);
  EXPECT_EQ(commands(none), (std::vector<std::int32_t>{9, 2, 11, 10, 0, 6, 5, 4, 0, 7, 8, 0, 12}));
  EXPECT_EQ(greyed(none), (std::set<std::int32_t>{2, 5, 4, 8}));

  const auto file = ContextMenuItems(true, false, false);
  EXPECT_EQ(commands(file), (std::vector<std::int32_t>{9, 2, 11, 10, 0, 1, 3, 0, 6, 5, 4, 0, 7, 8, 0, 12}));
  EXPECT_TRUE(greyed(file).empty());
  // Index 5 is command 1, the first entry after the leading 0 in the list above. A command
  // inserted before it shifts this index.
  EXPECT_STREQ(file[5].text, L"실행\tEnter");
  EXPECT_STREQ(ContextMenuItems(true, true, true)[5].text, L"열기(폴더 진입)\tEnter");
  EXPECT_EQ(greyed(ContextMenuItems(true, true, true)), (std::set<std::int32_t>{8}));
}

// A folder tree as the system's directory search shows it.
class FakeDisk {
 public:
  void File(const std::wstring& path) { nodes_[path] = {false, false}; }
  void Folder(const std::wstring& path) { nodes_[path] = {true, false}; }
  // Being a link is kept apart from being a folder, so a folder link looks like a folder to code
  // that checks the directory flag alone.
  void Link(const std::wstring& path, bool toFolder) { nodes_[path] = {toFolder, true}; }

  // The callback holds a pointer to this FakeDisk, which must outlive the returned value and may
  // not be moved meanwhile.
  TempCopyFiles Files() {
    TempCopyFiles files;
    files.list = [this](const std::wstring& pattern) {
      // Cuts off the last part of the pattern and ignores it, so the answer is all the children of
      // the folder whatever wildcard was asked for.
      const std::wstring folder = pattern.substr(0, pattern.rfind(L'\\'));
      // A Windows directory search returns these two entries as well, so the tested code has to
      // step over them.
      std::vector<TempCopyEntry> found{{L".", true, false, 0}, {L"..", true, false, 0}};
      for (const auto& [path, node] : nodes_) {
        // The backslash belongs to the prefix, so "docs2" is not taken for something inside
        // "docs". The comparison is case-sensitive: "Docs\\A.txt" is found only by asking for
        // "Docs", which makes the tested code go on with the name the disk returned.
        if (path.size() <= folder.size() + 1 || path.compare(0, folder.size() + 1, folder + L"\\") != 0) continue;
        const std::wstring rest = path.substr(folder.size() + 1);
        // A remaining backslash means the entry lies deeper, so only direct children are listed.
        if (rest.find(L'\\') == std::wstring::npos) found.push_back({rest, node.directory, node.link, 1});
      }
      return found;
    };
    return files;
  }

 private:
  struct Node {
    bool directory;
    bool link;
  };
  std::map<std::wstring, Node> nodes_;
};

const std::wstring kFresh = L"T:\\qbv1A.tmp";

// A row path is followed folder by folder without passing a link. If its name is not there, a
// single regular file under another name is accepted, as "a_.txt" for "a?.txt", but with two
// candidates neither is taken.
TEST(OpenedFile, OnlyARegularFileReachedThroughFolders) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::wstring, int>> disk;  // 0 file, 1 folder, 2 file link, 3 folder link
    std::wstring rowPath;
    std::wstring expected;  // below kFresh; empty: nothing to open
  };
  const Case cases[] = {
      {"the file where the row says", {{L"docs", 1}, {L"docs\\a.txt", 0}}, L"docs/a.txt", L"\\docs\\a.txt"},
      {"letter case as the disk answers", {{L"Docs", 1}, {L"Docs\\A.txt", 0}}, L"docs/a.txt", L"\\Docs\\A.txt"},
      {"a link entry", {{L"docs", 1}, {L"docs\\a.txt", 2}}, L"docs/a.txt", L""},
      {"below a folder link", {{L"docs", 3}, {L"docs\\a.txt", 0}}, L"docs/a.txt", L""},
      {"a folder where the file should be", {{L"docs", 1}, {L"docs\\a.txt", 1}}, L"docs/a.txt", L""},
      {"nothing written", {}, L"a.txt", L""},
      {"written under another name", {{L"a_.txt", 0}}, L"a?.txt", L"\\a_.txt"},
      {"two other files: none is taken", {{L"x", 0}, {L"y", 0}}, L"a.txt", L""},
      {"another file beside a link", {{L"a.txt", 2}, {L"dir", 3}}, L"a.txt", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDisk disk;
    disk.Folder(kFresh);
    for (const auto& [path, kind] : c.disk) {
      const std::wstring full = kFresh + L"\\" + path;
      if (kind == 0) disk.File(full);
      if (kind == 1) disk.Folder(full);
      // Children of a folder link are listed like any others, so the case below one fails if the
      // walk ignores the link flag.
      if (kind >= 2) disk.Link(full, kind == 3);
    }
    EXPECT_EQ(OpenedFileIn(kFresh, c.rowPath, disk.Files()), c.expected.empty() ? L"" : kFresh + c.expected);
  }
}

}  // namespace
}  // namespace qbzip
