// The updater's files under Wine: the result log written by two processes at
// once, small whole-file reads and writes, the temporary folder, file ages,
// and the probe run's file.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "desktop/integration/update_files.h"
#include "desktop/integration/update_manifest.h"
#include "desktop/integration/update_sha256.h"
#include "desktop/integration/update_transport.h"
#include "desktop/integration/updater_probe.h"
#include "desktop/jobs/program_path.h"
#include "desktop/jobs/program_version.h"
#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/tests/update_test_support.h"
#include "desktop/tests/win32_test_support.h"

namespace qbzip {
namespace {

using testing::ReadText;
using testing::WriteText;
using update_testing::AgeFolder;
using update_testing::FolderNames;
using update_testing::TempRedirect;

// Starts `program` with `arguments` and the extra variable; its exit code.
DWORD RunChild(const std::wstring& program, const std::wstring& arguments, const wchar_t* variable,
               const wchar_t* value, HANDLE* running = nullptr) {
  SetEnvironmentVariableW(variable, value);
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &process);
  SetEnvironmentVariableW(variable, nullptr);
  EXPECT_TRUE(started) << GetLastError();
  if (!started) return 99;
  CloseHandle(process.hThread);
  if (running != nullptr) {
    *running = process.hProcess;
    return 0;
  }
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return code;
}

// The writer side of the log test: 200 lines as fast as it can.
TEST(UpdaterLogWriter, AppendsTwoHundredLines) {
  const char* tag = std::getenv("QB_UPD_LOG_WRITER");
  if (tag == nullptr) GTEST_SKIP() << "runs as the log test's writer process";
  SetUpdaterAppId("zip");
  for (int i = 0; i < 200; ++i) UpdateLog("line", std::string(tag) + "-" + std::to_string(i) + "-" + std::string(120, 'x'));
}

TEST(UpdaterLog, TwoProcessesAppendAtOnceAndEveryLineArrivesWhole) {
  testing::TempFolder temp;
  TempRedirect redirect(temp.Path());
  const std::wstring self = OwnProgramPath();
  HANDLE writers[2] = {};
  RunChild(self, L"--gtest_filter=UpdaterLogWriter.*", L"QB_UPD_LOG_WRITER", L"a", &writers[0]);
  RunChild(self, L"--gtest_filter=UpdaterLogWriter.*", L"QB_UPD_LOG_WRITER", L"b", &writers[1]);
  ASSERT_EQ(WaitForMultipleObjects(2, writers, TRUE, 60000), WAIT_OBJECT_0);
  for (HANDLE writer : writers) CloseHandle(writer);

  const std::string log = ReadText(temp / L"qbpc-upd-last.txt");
  std::set<std::string> seen;
  std::size_t at = 0, lines = 0;
  while (at < log.size()) {
    const std::size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a cut line at the end";
    const std::string line = log.substr(at, end - at);
    const std::size_t code = line.find("\tzip\tline\t");
    ASSERT_NE(code, std::string::npos) << line;
    const std::string detail = line.substr(code + 10);
    ASSERT_EQ(detail.size() - detail.rfind('-'), 121u) << "whole: " << line;
    EXPECT_TRUE(seen.insert(detail.substr(0, detail.rfind('-'))).second) << "twice: " << line;
    ++lines;
    at = end + 2;
  }
  EXPECT_EQ(lines, 400u);
  EXPECT_EQ(seen.size(), 400u);
}

TEST(UpdaterFiles, SmallFilesWholeOrNotAtAll) {
  testing::TempFolder temp;
  const std::wstring path = temp / L"state.txt";
  EXPECT_TRUE(WriteFileAll(path, std::string(513, 'a')));
  std::string out = "untouched";
  EXPECT_FALSE(ReadSmallFile(path, out, 512)) << "513 bytes over a limit of 512";
  EXPECT_TRUE(ReadSmallFile(path, out, 513));
  EXPECT_EQ(out.size(), 513u);
  EXPECT_TRUE(WriteFileAll(path, std::string(512, 'b')));
  EXPECT_TRUE(ReadSmallFile(path, out, 512)) << "replaced, not overwritten in place";
  EXPECT_EQ(out, std::string(512, 'b'));
  out = "untouched";
  EXPECT_FALSE(ReadSmallFile(temp / L"missing.txt", out, 512));
  EXPECT_EQ(out, "untouched");
  EXPECT_FALSE(WriteFileAll(temp / L"no-folder\\state.txt", "x"));
  // The reader shares writing and deleting: a file held open elsewhere reads.
  UniqueHandle held(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(ReadSmallFile(path, out, 512));
}

TEST(UpdaterFiles, TempDirHasNoTrailingBackslash) {
  testing::TempFolder temp;
  TempRedirect redirect(temp.Path() + L"\\");
  EXPECT_EQ(TempDir(), temp.Path());
}

TEST(UpdaterFiles, AgeOfAFile) {
  testing::TempFolder temp;
  const std::wstring path = temp / L"aged.txt";
  WriteText(path, "x");
  EXPECT_LE(FileAgeSeconds(path), 2);
  EXPECT_EQ(FileAgeSeconds(temp / L"missing"), -1);
  UniqueHandle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  FILETIME ahead;
  GetSystemTimeAsFileTime(&ahead);
  ULARGE_INTEGER value{{ahead.dwLowDateTime, ahead.dwHighDateTime}};
  value.QuadPart += 3600ULL * 10000000;
  ahead = {value.LowPart, value.HighPart};
  ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &ahead));
  file.reset();
  EXPECT_EQ(FileAgeSeconds(path), 0) << "a write in the future";
}

// Without a usable temporary folder the staging folders, their clean-up and
// the result log have no place, and none goes to the root of the current
// drive: a drive of the test's own (run_on_own_drive.sh), whose root holds a
// day-old staging folder with the wanted installer in it.
TEST(UpdaterWithoutTempFolder, NothingAtTheRootOfTheCurrentDrive) {
  const char* drive = std::getenv("QB_OWN_DRIVE");
  if (drive == nullptr) GTEST_SKIP() << "runs on a drive of its own (run_on_own_drive.sh)";
  const std::wstring root = FromUtf8(drive) + L"\\";
  const std::wstring old = root + L"qbpc-upd-0123456789ab";
  const std::string installer = "stand-in installer";
  WriteText(old + L"\\setup.exe", installer);
  AgeFolder(old, 3 * 86400.0);
  const std::wstring work = root + L"work";
  ASSERT_TRUE(CreateDirectoryW(work.c_str(), nullptr));
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(work.c_str()));
  UpdateEntry entry;
  entry.sha256 = Sha256Hex(installer);
  entry.size = static_cast<std::int64_t>(installer.size());
  SetUpdaterAppId("zip");

  struct Case {
    const char* name;
    std::wstring temp;
    bool tempDirEmpty;
  };
  const Case cases[] = {
      {"a folder of 300 characters", root + std::wstring(300 - root.size(), L'a'), true},
      {"a folder that is not there", root + L"gone\\temp", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRedirect redirect(c.temp);
    EXPECT_EQ(TempDir().empty(), c.tempDirEmpty) << ToUtf8(TempDir());
    EXPECT_EQ(MakeStagingDir(), L"");
    EXPECT_EQ(FindCachedInstaller(L"setup.exe", entry), L"");
    CleanupStaging(L"");
    UpdateLog("no-dir");
    EXPECT_EQ(FolderNames(root), (std::set<std::wstring>{L"qbpc-upd-0123456789ab", L"work"}))
        << "nothing made at the root, the log neither";
    EXPECT_EQ(ReadText(old + L"\\setup.exe"), installer) << "nothing removed there";
    EXPECT_TRUE(FolderNames(work).empty());
  }
  SetCurrentDirectoryW(previous);
}

// The probe run's side: ends the process after (maybe) writing the file.
TEST(UpdaterProbeChild, RunsTheProbe) {
  if (std::getenv("QB_UPD_PROBE_CHILD") == nullptr) GTEST_SKIP() << "runs as the probe test's program";
  RunUpdProbe("0.11.14");
}

// Wine's CreateProcessW starts no program from a path longer than MAX_PATH,
// so the probe runs from a folder of ordinary length here; the run from a
// folder deeper than 520 characters is long_program_path_check.sh.
TEST(UpdaterProbe, FileBesideTheProgramOnlyForItsOwnVersion) {
  testing::TempFolder temp;
  const std::wstring folder = temp / L"new build";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring program = folder + L"\\probe.exe";
  ASSERT_TRUE(CopyFileW(OwnProgramPath().c_str(), program.c_str(), FALSE)) << GetLastError();
  const std::wstring marker = folder + L"\\.qb-probe";
  struct Case {
    const char* name;
    const wchar_t* arguments;
    std::string file;  // "<missing>": none
  };
  const Case cases[] = {
      {"right version", L"--qb-upd-probe 0.11.14", "ok 0.11.14\n"},
      {"another version", L"--qb-upd-probe 0.11.13", "<missing>"},
      {"no version", L"--qb-upd-probe", "<missing>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(marker.c_str());
    const std::wstring arguments = std::wstring(L"--gtest_filter=UpdaterProbeChild.* ") + c.arguments;
    EXPECT_EQ(RunChild(program, arguments, L"QB_UPD_PROBE_CHILD", L"1"), 0u) << "exit code 0 in every case";
    EXPECT_EQ(ReadText(marker), c.file);
  }
}

// The whole probe run: the installed program started as an installer starts
// a new build paints its probe window and leaves the file.
TEST(UpdaterProbe, InstalledProgramWritesItsProbeFile) {
  const char* installed = std::getenv("QB_INSTALLED_DIR");
  ASSERT_NE(installed, nullptr);
  testing::TempFolder temp;
  const std::wstring program = temp / L"quorbit-zip.exe";
  ASSERT_TRUE(CopyFileW(testing::WinePath(std::string(installed) + "/quorbit-zip.exe").c_str(),
                        program.c_str(), FALSE));
  const std::string version = ProgramVersion();
  EXPECT_EQ(RunChild(program, L"--qb-upd-probe " + FromUtf8(version), L"QB_LANG", L"ko"), 0u);
  EXPECT_EQ(ReadText(temp / L".qb-probe"), "ok " + version + "\n");
  DeleteFileW((temp / L".qb-probe").c_str());
  EXPECT_EQ(RunChild(program, L"--qb-upd-probe 0.0.1", L"QB_LANG", L"ko"), 0u);
  EXPECT_EQ(ReadText(temp / L".qb-probe"), "<missing>");
}

}  // namespace
}  // namespace qbzip
