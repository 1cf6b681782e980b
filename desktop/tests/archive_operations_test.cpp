// Listing, renaming and deleting through the real engine (found beside the
// test as an installed program finds it), and the password rule's texts.
#include "desktop/jobs/archive_operations.h"

#include "desktop/jobs/engine_command_split.h"
#include "desktop/jobs/utf8.h"
#include "desktop/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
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

TEST(ArchiveOperations, DeleteIsOneRunWithEveryEntryOnStandardInput) {
  const std::wstring engine = L"C:\\Program Files\\Quorbit Zip\\bin\\quorbit-arc.exe";
  const std::wstring archive = L"C:\\in\\big.zip";
  Names many;
  for (int k = 0; k < 3000; ++k) many.push_back(L"photos 2024/\ud55c\uae00-" + std::to_wstring(k) + L".jpg");
  struct Case {
    const char* what;
    Names entries;
    std::wstring password;
    Names args;
  };
  const Case cases[] = {
      {"a few", {L"a.txt", L"docs"}, L"", {L"delete", L"--in", archive, L"--only-stdin"}},
      {"3,000 rows", many, L"", {L"delete", L"--in", archive, L"--only-stdin"}},
      {"the password before the names", many, L"p w",
       {L"delete", L"--in", archive, L"--password", L"p w", L"--only-stdin"}},
      {"names no command line could hold as they are",
       {L"two\nlines", L"--password", L"--only", L"tab\there", L"quote \"q\"", L" lead"}, L"",
       {L"delete", L"--in", archive, L"--only-stdin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DeleteRun run = DeleteArguments(archive, c.password, c.entries);
    EXPECT_EQ(run.args, c.args);
    // Every entry once, in order, each ended by a NUL byte.
    Names given;
    std::size_t start = 0;
    for (std::size_t end; (end = run.input.find('\0', start)) != std::string::npos; start = end + 1)
      given.push_back(FromUtf8(run.input.substr(start, end - start)));
    EXPECT_EQ(start, run.input.size()) << "the last name ends in a NUL byte too";
    EXPECT_EQ(given, c.entries);
    EXPECT_LT(EngineCommandLineLength(engine, run.args), 200u) << "the names stay off the command line";
  }
}

TEST(ArchiveOperations, PasswordArgumentsAreWipedInPlace) {
  const std::wstring secret = L"a password long enough to live outside the string";
  std::vector<std::wstring> args = {L"delete", L"--in", L"a.zip", L"--only", L"--password", L"--password", secret,
                                    L"--only-stdin"};
  const wchar_t* cells = args[6].data();
  WipePasswordArguments(args);
  EXPECT_TRUE(args[6].empty());
  ASSERT_EQ(args[6].data(), cells) << "the same buffer, overwritten";
  for (std::size_t k = 0; k < secret.size(); ++k) EXPECT_EQ(cells[k], L'\0') << k;
  // An entry named like the switch is the value of --only, no password.
  EXPECT_EQ(std::vector<std::wstring>(args.begin(), args.begin() + 6),
            (std::vector<std::wstring>{L"delete", L"--in", L"a.zip", L"--only", L"--password", L"--password"}));
  EXPECT_EQ(args[7], L"--only-stdin");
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

#ifndef _WIN32
// What bsdtar lists of an archive, its file names sorted (folder entries
// left out): another reader's view of what is left.
Names BsdtarFiles(const std::wstring& archive) {
  Names names;
  FILE* pipe = popen(("bsdtar -tf '" + testing::Narrow(archive) + "'").c_str(), "r");
  if (pipe == nullptr) return names;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string name(line);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (!name.empty() && name.back() != '/') names.push_back(FromUtf8(name));
  }
  pclose(pipe);
  std::sort(names.begin(), names.end());
  return names;
}
#endif

TEST(LargeArchiveDelete, OneRunDeletesAllOrNothing) {
  ASSERT_FALSE(LocateEngine().empty());
  struct Case {
    const char* what;
    std::size_t deleteCount;
    bool missingLast;  // the last name is not in the archive: the run fails
  };
  const Case cases[] = {
      {"2,990 of 3,000 rows", 2990, false},
      {"the last name is not there", 2990, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::ScratchFolder dir;
    const std::wstring archive = dir.Wide(L"big.zip");
    const Names all = MakeLargeArchive(dir, archive);
    const std::string before = testing::ReadFile(testing::FsPath(archive));
    Names selection(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.deleteCount));
    if (c.missingLast) selection.back() = L"a folder of many photos/not in the archive.jpg";
    std::vector<std::wstring> onCommandLine;
    for (std::size_t k = 0; k < selection.size(); ++k) onCommandLine.insert(onCommandLine.end(), {L"--only", selection[k]});
    ASSERT_GT(EngineCommandLineLength(LocateEngine(), onCommandLine), kCommandLineLimit)
        << "the selection must not fit on one command line";

    std::wstring warnings;
    std::vector<std::int64_t> percents;
    RewriteWatch watch;
    watch.onEvent = [&percents](const ArcEvent& event) {
      if (event.op == "progress" && event.n > 0) percents.push_back(event.i * 100 / event.n);
    };
    const DeleteOutcome outcome = DeleteEntries(archive, L"", selection, &warnings, watch);
    // One bar for the run: it never goes back, and ends full.
    if (!c.missingLast) {
      ASSERT_FALSE(percents.empty());
      EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
      EXPECT_EQ(percents.back(), 100);
    }
    // All of the selection is gone, or, when one name is missing, nothing.
    const std::size_t expected = c.missingLast ? 0 : c.deleteCount;
    EXPECT_EQ(outcome.deleted, expected);
    EXPECT_EQ(outcome.error.empty(), !c.missingLast) << testing::Narrow(outcome.error);
    if (c.missingLast) {
      EXPECT_NE(outcome.error.find(L"not in the archive.jpg"), std::wstring::npos) << testing::Narrow(outcome.error);
      EXPECT_TRUE(testing::ReadFile(testing::FsPath(archive)) == before) << "the archive as it was";
    }
    Names kept(all.begin() + static_cast<std::ptrdiff_t>(expected), all.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(ListedFiles(archive), kept);
    EXPECT_EQ(warnings, L"");
    // Nothing of the run is left beside the archive.
    EXPECT_EQ(dir.Names(), (Names{L"big.zip", L"src"}));
#ifndef _WIN32
    EXPECT_EQ(BsdtarFiles(archive), kept);
#endif
  }
}

// A tar hard link is a name that points at an earlier entry: a kept link
// must keep its target. Here they stand 3,000 entries apart (bsdtar's
// links-3000.tar), so a selection cut into parts under the command-line
// limit puts them in different runs; the engine must see the selection
// whole to tell a link removed with its target from one left without it.
TEST(LargeArchiveDelete, HardLinkAndItsTargetFarApartAreJudgedTogether) {
  ASSERT_FALSE(LocateEngine().empty());
  const std::wstring fixture = testing::EnvPath("QB_DELETE_FIXTURES") + L"/links-3000.tar";
  const std::wstring target = L"photos/p0000.jpg";
  const std::wstring link = L"photos/zz-link.jpg";
  Names photos;
  for (int k = 0; k < 3000; ++k) {
    wchar_t name[32];
    std::swprintf(name, 32, L"photos/p%04d.jpg", k);
    photos.push_back(name);
  }
  Names all = photos;
  all.push_back(link);
  struct Case {
    const char* what;
    std::size_t firstPhotos;  // photos p0000 ... deleted
    bool withLink;
    bool refused;
  };
  const Case cases[] = {
      {"the target and its link, with 2,990 photos between", 2991, true, false},
      {"the target without its link", 2991, false, true},
      {"the link without its target", 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::ScratchFolder dir;
    const std::wstring archive = dir.Wide(L"links.tar");
    std::filesystem::copy_file(testing::FsPath(fixture), testing::FsPath(archive));
    const std::string before = testing::ReadFile(testing::FsPath(archive));
    Names selection(photos.begin(), photos.begin() + static_cast<std::ptrdiff_t>(c.firstPhotos));
    if (c.withLink) selection.push_back(link);

    std::wstring warnings;
    const DeleteOutcome outcome = DeleteEntries(archive, L"", selection, &warnings);
    EXPECT_EQ(outcome.error.empty(), !c.refused) << testing::Narrow(outcome.error);
    EXPECT_EQ(warnings, L"");
    Names kept = all;
    if (c.refused) {
      EXPECT_EQ(outcome.deleted, 0u);
      EXPECT_NE(outcome.error.find(link), std::wstring::npos) << "names the link: " << testing::Narrow(outcome.error);
      EXPECT_TRUE(testing::ReadFile(testing::FsPath(archive)) == before) << "the archive as it was";
    } else {
      EXPECT_EQ(outcome.deleted, selection.size());
      kept.erase(std::remove_if(kept.begin(), kept.end(),
                                [&](const std::wstring& n) {
                                  return std::find(selection.begin(), selection.end(), n) != selection.end();
                                }),
                 kept.end());
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(ListedFiles(archive), kept);
    EXPECT_EQ(dir.Names(), (Names{L"links.tar"}));
#ifndef _WIN32
    EXPECT_EQ(BsdtarFiles(archive), kept);
    if (std::find(kept.begin(), kept.end(), link) == kept.end()) continue;
    // A link that stays still finds its target: bsdtar extracts it whole.
    const std::filesystem::path out = dir.Path() / "out";
    std::filesystem::create_directories(out);
    ASSERT_EQ(std::system(("bsdtar -xf '" + testing::Narrow(archive) + "' -C '" + out.string() + "'").c_str()), 0);
    EXPECT_EQ(testing::ReadFile(out / "photos/zz-link.jpg"), "photo 0000\n");
#endif
  }
}

}  // namespace
}  // namespace qbzip
