// Listing, renaming and deleting through the real engine (found beside the
// test as an installed program finds it), and the password rule's texts.
#include "desktop/jobs/archive_operations.h"

#include "desktop/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qbzip {
namespace {

using Names = std::vector<std::wstring>;

TEST(ArchiveOperations, NeedsPasswordReadsTheEnginesWords) {
  struct Case {
    std::wstring text;
    bool needs;
  } cases[] = {
      {L"Wrong PASSWORD", true}, {L"Encrypted entry", true}, {L"bypass", true},
      {L"Passphrase required", true}, {L"\uc554\ud638\uac00 \ud2c0\ub838\uc2b5\ub2c8\ub2e4", true},  // 암호가 틀렸습니다
      {L"\ube44\ubc00\ubc88\ud638", true},                                                       // 비밀번호
      {L"CRC error", false}, {L"", false}, {L"P-A-S-S", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NeedsPassword(c.text), c.needs) << testing::Narrow(c.text);
}

TEST(ArchiveOperations, DisplayNameIsTheLastComponent) {
  struct Case {
    std::wstring path, name;
  } cases[] = {{L"C:\\docs\\b.zip\\", L"b.zip"}, {L"b.zip", L"b.zip"}, {L"/home/x/a b.7z", L"a b.7z"},
               {L"C:\\docs/mixed\\c.tar//", L"c.tar"}, {L"\\\\", L""}};
  for (const Case& c : cases) EXPECT_EQ(DisplayNameOf(c.path), c.name);
}

TEST(ArchiveOperations, WarningsJoinWithMiddleDots) {
  std::wstring none;
  AppendWarningLines(&none, {"A", "B"});
  EXPECT_EQ(none, L"A \u00b7 B");
  std::wstring some = L"earlier";
  AppendWarningLines(&some, {"\xed\x95\x9c"});
  EXPECT_EQ(some, L"earlier \u00b7 \ud55c");
  AppendWarningLines(nullptr, {"ignored"});
}

TEST(ArchiveOperations, DeleteWithoutEntriesStartsNothing) {
  std::wstring warnings = L"kept";
  EXPECT_EQ(DeleteEntries(L"no-such.zip", L"", {}, &warnings), L"지울 항목이 없습니다.");
  EXPECT_EQ(warnings, L"kept");
}

class ArchiveOperationsOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(LocateEngine().empty());
    archive_ = dir_.Wide(L"\ud55c\uae00 archive.zip");
    for (const wchar_t* name : {L"a.txt", L"\ud30c\uc77c (b).txt"})
      testing::WriteFile(testing::FsPath(dir_.Wide(name)), "content");
    EngineResult made = RunEngine(LocateEngine(), {L"add", L"--format", L"zip", L"--out", archive_, L"--base",
                                                   testing::WideOf(dir_.Path()), dir_.Wide(L"a.txt"), dir_.Wide(L"\ud30c\uc77c (b).txt")});
    ASSERT_TRUE(made.ok) << made.error;
  }

  Names List() {
    Names names;
    EngineResult result = ListArchive(archive_, L"", names);
    EXPECT_TRUE(result.ok) << result.error;
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::ScratchFolder dir_;
  std::wstring archive_;
};

TEST_F(ArchiveOperationsOnDisk, ListRenameDelete) {
  EXPECT_EQ(List(), (Names{L"a.txt", L"\ud30c\uc77c (b).txt"}));

  std::vector<ListedEntry> entries;
  ASSERT_TRUE(ListArchiveEntries(archive_, L"", entries).ok);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].size, 7);
  EXPECT_GT(entries[0].mtime, 0);

  std::wstring warnings;
  EXPECT_EQ(RenameEntry(archive_, L"", L"a.txt", L"\uc0c8 \uc774\ub984.txt", &warnings), L"");
  EXPECT_EQ(List(), (Names{L"\uc0c8 \uc774\ub984.txt", L"\ud30c\uc77c (b).txt"}));

  EXPECT_EQ(DeleteEntries(archive_, L"", {L"\ud30c\uc77c (b).txt"}, &warnings), L"");
  EXPECT_EQ(List(), (Names{L"\uc0c8 \uc774\ub984.txt"}));
  EXPECT_EQ(warnings, L"");
  // Nothing but the archive and its inputs is left in the folder.
  EXPECT_EQ(dir_.Names(), (Names{L"a.txt", L"\ud30c\uc77c (b).txt", L"\ud55c\uae00 archive.zip"}));
}

TEST_F(ArchiveOperationsOnDisk, FailuresComeBackAsTheEnginesText) {
  // A name that is not there: the engine's error line is the text.
  std::wstring text = RenameEntry(archive_, L"", L"missing.txt", L"x.txt", nullptr);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(List(), (Names{L"a.txt", L"\ud30c\uc77c (b).txt"}));

  Names names = {L"stale"};
  EngineResult result = ListArchive(dir_.Wide(L"a.txt"), L"", names);
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.error.empty());
  EXPECT_TRUE(names.empty());
}

}  // namespace
}  // namespace qbzip
