// Listing, renaming and deleting through the real engine (found beside the
// test as an installed program finds it), and the password rule's texts.
#include "desktop/jobs/archive_operations.h"

#include "desktop/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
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
  const DeleteOutcome outcome = DeleteEntries(L"no-such.zip", L"", {}, &warnings);
  EXPECT_EQ(outcome.error, L"지울 항목이 없습니다.");
  EXPECT_EQ(outcome.deleted, 0u);
  EXPECT_EQ(warnings, L"kept");
}

TEST(ArchiveOperations, DeleteRunsCoverEveryEntryOnceAndEachFitsTheLimit) {
  using Runs = std::vector<std::vector<std::wstring>>;
  const std::wstring engine = L"C:\\Program Files\\Quorbit Zip\\bin\\quorbit-arc.exe";
  const std::wstring archive = L"C:\\in\\big.zip";
  Names many;
  for (int k = 0; k < 3000; ++k) many.push_back(L"photos 2024/\ud55c\uae00-" + std::to_wstring(k) + L".jpg");
  struct Case {
    const char* what;
    Names entries;
    std::wstring password;
    std::size_t limit;
    std::size_t minRuns, maxRuns;
  };
  const Case cases[] = {
      {"a few fit in one run", {L"a.txt", L"docs"}, L"", kCommandLineLimit, 1, 1},
      {"3,000 rows take several runs", many, L"", kCommandLineLimit, 3, 10},
      {"a password counts as its stdin switch", many, L"p w", kCommandLineLimit, 3, 10},
      {"a tight limit gives one name a run", {L"a", L"b", L"c"}, L"", 0, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<DeleteRun> runs = DeleteRuns(engine, archive, c.password, c.entries, c.limit);
    EXPECT_GE(runs.size(), c.minRuns);
    EXPECT_LE(runs.size(), c.maxRuns);
    Names covered;
    for (const DeleteRun& run : runs) {
      std::vector<std::wstring> fixed = {L"delete", L"--in", archive};
      if (!c.password.empty()) fixed.insert(fixed.end(), {L"--password", c.password});
      ASSERT_GE(run.args.size(), fixed.size());
      EXPECT_EQ(std::vector<std::wstring>(run.args.begin(), run.args.begin() + fixed.size()), fixed);
      ASSERT_EQ(run.args.size(), fixed.size() + 2 * run.names);
      for (std::size_t k = fixed.size(); k < run.args.size(); k += 2) {
        EXPECT_EQ(run.args[k], L"--only");
        covered.push_back(run.args[k + 1]);
      }
      if (c.limit == kCommandLineLimit) EXPECT_LT(EngineCommandLineLength(engine, run.args), kCommandLineLimit);
    }
    EXPECT_EQ(covered, c.entries) << "every entry once, in order";
  }
  EXPECT_TRUE(DeleteRuns(engine, archive, L"", {}).empty());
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

  const DeleteOutcome outcome = DeleteEntries(archive_, L"", {L"\ud30c\uc77c (b).txt"}, &warnings);
  EXPECT_EQ(outcome.error, L"");
  EXPECT_EQ(outcome.deleted, 1u);
  EXPECT_EQ(List(), (Names{L"\uc0c8 \uc774\ub984.txt"}));
  EXPECT_EQ(warnings, L"");
  // Nothing but the archive and its inputs is left in the folder.
  EXPECT_EQ(dir_.Names(), (Names{L"a.txt", L"\ud30c\uc77c (b).txt", L"\ud55c\uae00 archive.zip"}));
}

TEST(ArchiveOperations, EntriesNamedLikeOptionsAreRenamedAndDeletedExactly) {
  // Each name is the value of an option: read as an option itself it would
  // shift the rest (the next entry becoming the password, the archive or the
  // destination) and leave the wrong entries.
  testing::ScratchFolder dir;
  const Names names = {L"--password", L"--only", L"--in", L"--dest", L"-x", L"keep.txt"};
  std::vector<std::wstring> add = {L"add", L"--format", L"zip", L"--out", dir.Wide(L"a.zip"), L"--base",
                                   testing::WideOf(dir.Path())};
  for (const std::wstring& name : names) {
    testing::WriteFile(testing::FsPath(dir.Wide(name)), "content");
    add.push_back(dir.Wide(name));
  }
  const EngineResult made = RunEngine(LocateEngine(), add);
  ASSERT_TRUE(made.ok) << made.error;
  const std::wstring archive = dir.Wide(L"a.zip");
  auto listed = [&archive] {
    Names entries;
    EXPECT_TRUE(ListArchive(archive, L"", entries).ok);
    std::sort(entries.begin(), entries.end());
    return entries;
  };

  std::wstring warnings;
  const DeleteOutcome deleted = DeleteEntries(archive, L"", {L"--password", L"--only", L"--in"}, &warnings);
  EXPECT_EQ(deleted.error, L"");
  EXPECT_EQ(deleted.deleted, 3u);
  EXPECT_EQ(listed(), (Names{L"--dest", L"-x", L"keep.txt"}));
  EXPECT_EQ(RenameEntry(archive, L"", L"-x", L"--password", &warnings), L"");
  EXPECT_EQ(RenameEntry(archive, L"", L"--dest", L"--in", &warnings), L"");
  EXPECT_EQ(listed(), (Names{L"--in", L"--password", L"keep.txt"}));
  EXPECT_EQ(warnings, L"");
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

// A ZIP of 3,000 files in one folder, made by the engine in `dir`: a delete
// of most of it does not fit on one command line. Its file names, in order.
Names MakeLargeArchive(const testing::ScratchFolder& dir, const std::wstring& archive) {
  Names all;
  const std::filesystem::path source = dir.Path() / "src";
  std::filesystem::create_directories(source / "a folder of many photos");
  for (int k = 0; k < 3000; ++k) {
    all.push_back(L"a folder of many photos/photo number " + std::to_wstring(10000 + k) + L".jpg");
    testing::WriteFile(source / testing::FsPath(all.back()), "photo " + std::to_string(k));
  }
  EngineResult made = RunEngine(LocateEngine(), {L"add", L"--format", L"zip", L"--level", L"0", L"--out", archive,
                                                 L"--base", testing::WideOf(source),
                                                 testing::WideOf(source / "a folder of many photos")});
  EXPECT_TRUE(made.ok) << made.error;
  return all;
}

// The files the engine lists, sorted (folder entries left out).
Names ListedFiles(const std::wstring& archive) {
  Names names;
  EngineResult result = ListArchive(archive, L"", names);
  EXPECT_TRUE(result.ok) << result.error;
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::wstring& n) { return n.back() == L'/'; }),
              names.end());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(LargeArchiveDelete, RunsOneAfterTheOtherAndStopsAtAFailureSayingHowManyWent) {
  ASSERT_FALSE(LocateEngine().empty());
  struct Case {
    const char* what;
    std::size_t deleteCount;
    bool missingLast;  // the last name is not in the archive: the last run fails
  };
  const Case cases[] = {
      {"2,990 of 3,000 rows", 2990, false},
      {"a name of the last run is not there", 2990, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::ScratchFolder dir;
    const std::wstring archive = dir.Wide(L"big.zip");
    const Names all = MakeLargeArchive(dir, archive);
    Names selection(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.deleteCount));
    if (c.missingLast) selection.back() = L"a folder of many photos/not in the archive.jpg";
    const std::vector<DeleteRun> runs = DeleteRuns(LocateEngine(), archive, L"", selection);
    ASSERT_GT(runs.size(), 1u) << "the selection must not fit on one command line";

    std::wstring warnings;
    std::vector<std::int64_t> percents;
    RewriteWatch watch;
    watch.onEvent = [&percents](const ArcEvent& event) {
      if (event.op == "progress" && event.n > 0) percents.push_back(event.i * 100 / event.n);
    };
    const DeleteOutcome outcome = DeleteEntries(archive, L"", selection, &warnings, watch);
    // One bar over all the runs: it never goes back, and ends full.
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_LE(percents.back(), 100);
    if (!c.missingLast) EXPECT_EQ(percents.back(), 100);
    // What the finished runs deleted is gone, all else is still there.
    const std::size_t expected = c.missingLast ? c.deleteCount - runs.back().names : c.deleteCount;
    EXPECT_EQ(outcome.deleted, expected);
    EXPECT_EQ(outcome.error.empty(), !c.missingLast) << testing::Narrow(outcome.error);
    Names kept(all.begin() + static_cast<std::ptrdiff_t>(expected), all.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(ListedFiles(archive), kept);
    EXPECT_EQ(warnings, L"");
    // Nothing of the runs is left beside the archive.
    EXPECT_EQ(dir.Names(), (Names{L"big.zip", L"src"}));
#ifndef _WIN32
    // Another reader agrees on what is left.
    const std::string command = "bsdtar -tf '" + testing::Narrow(archive) + "' | grep -vc '/$'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char count[32] = {};
    const bool read = std::fgets(count, sizeof count, pipe) != nullptr;
    pclose(pipe);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::stoul(count), kept.size());
#endif
  }
}

}  // namespace
}  // namespace qbzip
