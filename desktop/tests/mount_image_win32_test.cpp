// --mount's job under Wine, against a stand-in for the virtual disk service
// (virtdisk_double.cpp) put into the prefix's system folder for this test
// and loaded through a native override. Elevation, the "runas" start, the
// drive letters and Explorer come from MountSeam fakes, since Wine has none
// of them; the mutex and the library's loading are real.
#include "desktop/jobs/mount_image.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/tests/mount_test_support.h"
#include "desktop/tests/win32_test_support.h"

namespace {

using qbzip::ToUtf8;
using qbzip::UniqueHandle;
using qbzip::testing::CapturedStderr;
using qbzip::testing::IsFile;
using qbzip::testing::MountFailureLine;
using qbzip::testing::TempFolder;
using qbzip::testing::WinePathFromEnvironment;
using qbzip::testing::WriteText;

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  return folder;
}

// The prefix's virtdisk.dll: a stand-in while the tests run, Wine's own
// again afterwards. Wine's file waits beside it, so that a run that died
// half-way is mended by the next one.
class ServiceInPrefix {
 public:
  static std::wstring Installed() { return SystemFolder() + L"\\virtdisk.dll"; }
  static std::wstring Kept() { return SystemFolder() + L"\\virtdisk.dll.qb-wine"; }

  static void PutBack() {
    if (!IsFile(Kept())) return;
    // MoveFileW fails if its target exists, so whatever lies at the installed name has to go
    // first. The result is ignored because after Remove there is nothing to delete.
    DeleteFileW(Installed().c_str());
    EXPECT_TRUE(MoveFileW(Kept().c_str(), Installed().c_str())) << "Wine's virtdisk.dll not put back";
  }
  static void Use(const std::wstring& stand_in) {
    PutBack();
    ASSERT_TRUE(MoveFileW(Installed().c_str(), Kept().c_str())) << "cannot set Wine's virtdisk.dll aside";
    ASSERT_TRUE(CopyFileW(stand_in.c_str(), Installed().c_str(), FALSE)) << ToUtf8(stand_in);
  }
  // Leaves the kept copy where it is, so a later Use or PutBack can still restore Wine's file.
  static void Remove() { DeleteFileW(Installed().c_str()); }
};

class StandInService : public ::testing::Environment {
 public:
  void SetUp() override { ServiceInPrefix::Use(WinePathFromEnvironment("QB_VIRTDISK_WHOLE")); }
  void TearDown() override { ServiceInPrefix::PutBack(); }
};
::testing::Environment* const kService = ::testing::AddGlobalTestEnvironment(new StandInService);

const std::string kNoLetterLine =
    "[Quorbit Zip] 마운트는 되었지만 드라이브 문자를 찾지 못했습니다.\n탐색기의 «내 PC»에서 확인해 주십시오.\n";

std::string OpenCall(std::uint32_t type, const std::wstring& path, const char* access, int depth) {
  return "open type=" + std::to_string(type) + " vendor=microsoft path=" + ToUtf8(path) + " access=" + access +
         " flags=0 version=1 depth=" + std::to_string(depth);
}
const std::string kPhysicalCall = "physical size=520";
// The flags are a sum: 5 is permanent (4) plus read-only (1), 4 is permanent alone.
std::string AttachCall(int flags) {
  return "attach flags=" + std::to_string(flags) + " security=none provider=0 version=1 overlapped=none";
}
// The count is part of the compared text, so a disk handle left open at unload makes the
// comparison fail.
const std::string kUnload = "unload handles-open=0";

// The process id differs from run to run, so it is kept apart from the text that is compared. It
// matters where two processes write to one log.
struct LogLine {
  std::string call;
  std::string pid;
};

// The stand-in's log, each line split from the process id it ends in.
std::vector<LogLine> ReadLog(const std::wstring& path) {
  std::vector<LogLine> lines;
  if (!IsFile(path)) return lines;
  std::istringstream text(qbzip::testing::ReadText(path));
  for (std::string line; std::getline(text, line);) {
    // Searching from the end keeps a path that happens to contain " pid=" intact. The marker is 5
    // characters long, so "start pid=42" splits into "start" and "42".
    const std::size_t cut = line.rfind(" pid=");
    lines.push_back(cut == std::string::npos ? LogLine{line, ""} : LogLine{line.substr(0, cut), line.substr(cut + 5)});
  }
  return lines;
}

// What a mutex looks like from another thread: "missing", "held" or "free".
std::string MutexState(const std::wstring& name) {
  std::string state;
  // A mutex can be taken again by the thread that owns it, so asking on the caller's thread would
  // report "free" for a mutex held by that very thread. The join ends the probe before its result
  // is read.
  std::thread([&] {
    // OpenMutexW fails for an unknown name, where CreateMutexW would bring the mutex into being
    // and hide the "missing" state.
    UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
    if (!mutex) {
      state = "missing";
      return;
    }
    // A zero wait polls without blocking. An abandoned mutex also passes to this thread and so
    // counts as "free".
    const DWORD waited = WaitForSingleObject(mutex.get(), 0);
    state = waited == WAIT_TIMEOUT ? "held" : "free";
    // Gives back what the probe took; otherwise the thread would end as owner and leave the mutex
    // abandoned for the next waiter.
    if (waited != WAIT_TIMEOUT) ReleaseMutex(mutex.get());
  }).join();
  return state;
}

// MountImage runs inside the test process, so a restart is expected to name this executable.
std::wstring OwnProgramPath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// The fakes behind MountSeam, with what they were asked. The machine has a
// CD-ROM drive E: for \\.\CDROM1 and a fixed drive F: for disk 3.
struct Fakes {
  // Empty means that the token could not be read, which the job treats differently from "not
  // elevated": it reports the refusal and does not restart.
  std::optional<bool> elevated = false;
  bool programPathReadable = true;
  // The error code the fake elevated start returns; 0 is success, and ERROR_CANCELLED plays a
  // declined prompt.
  std::uint32_t startAnswer = 0;
  bool openSucceeds = true;
  // Runs inside openDrive, before that answers, so a test can look at the state in the middle of a
  // job.
  std::function<void()> duringOpen;

  std::vector<std::pair<std::wstring, std::wstring>> starts;  // program, parameters
  std::vector<std::wstring> opened;
  // Waits are recorded, not slept, so the cases with forty tries finish at once and their timing
  // can be checked exactly.
  std::vector<std::uint32_t> pauses;

  // The lambdas hold a pointer to this object, so it must outlive each job run with them.
  // programPathReadable and mutexWaitMs are read here and have to be set beforehand; elevated,
  // startAnswer and openSucceeds are read when the job asks.
  void Install() {
    qbzip::MountSeam seam;
    seam.processElevated = [this] { return elevated; };
    if (!programPathReadable) seam.programPath = [] { return std::wstring(); };
    seam.startElevated = [this](const std::wstring& program, const std::wstring& parameters) {
      starts.emplace_back(program, parameters);
      return startAnswer;
    };
    seam.openDrive = [this](const std::wstring& root) {
      opened.push_back(root);
      if (duringOpen) duringOpen();
      return openSucceeds;
    };
    seam.drives.driveType = [](const std::wstring& root) -> std::uint32_t {
      if (root == L"E:\\") return qbzip::kDriveCdRom;
      if (root == L"F:\\") return qbzip::kDriveFixed;
      return DRIVE_NO_ROOT_DIR;
    };
    // An optical drive is matched by its device name: \\.\CDROM1 belongs to E: because E: leads to
    // \Device\CdRom1. A path such as \\.\CDROM7 matches no letter.
    seam.drives.deviceTarget = [](const std::wstring& device) -> std::wstring {
      return device == L"E:" ? L"\\Device\\CdRom1" : L"";
    };
    // A fixed disk is matched by its number: \\.\PhysicalDrive3 belongs to F:, which reports disk
    // 3.
    seam.drives.storageNumber = [](const std::wstring& device) -> std::optional<qbzip::StorageNumber> {
      if (device != L"F:") return std::nullopt;
      return qbzip::StorageNumber{qbzip::kStorageDeviceDisk, 3};
    };
    seam.pause = [this](std::uint32_t ms) { pauses.push_back(ms); };
    seam.mutexWaitMs = mutexWaitMs;
    qbzip::ReplaceMountSeam(std::move(seam));
  }
  std::uint32_t mutexWaitMs = 30000;
};

class MountImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qbzip::NoUiMode = true;
    log_ = folder_ / L"calls.log";
    SetEnvironmentVariableW(L"QB_VIRTDISK_LOG", log_.c_str());
  }
  void TearDown() override {
    // Drops the lambdas that point into the finished test's Fakes.
    qbzip::ReplaceMountSeam({});
    SetEnvironmentVariableW(L"QB_VIRTDISK_DOUBLE", nullptr);
    SetEnvironmentVariableW(L"QB_VIRTDISK_LOG", nullptr);
  }

  std::wstring Image(const std::wstring& name) {
    const std::wstring path = folder_ / name;
    if (!IsFile(path)) WriteText(path, "not really an image");
    return path;
  }

  struct Outcome {
    std::int32_t result = -1;
    std::string message;  // the --no-ui lines
    std::vector<std::string> calls;
  };
  // One MountImage run with `script` for the stand-in and `fakes` in the
  // seam. Afterwards nothing of it may be left: the stand-in unloaded with
  // every disk handle closed (its last line), the mutex gone.
  Outcome Mount(const std::wstring& path, const std::wstring& script, Fakes& fakes, bool noElevate = false,
                bool mutexKeptByTest = false) {
    SetEnvironmentVariableW(L"QB_VIRTDISK_DOUBLE", script.c_str());
    DeleteFileW(log_.c_str());
    fakes.Install();
    // Throws away earlier output, so that the message below belongs to this run.
    stderr_.Take();
    Outcome outcome;
    outcome.result = qbzip::MountImage(path, noElevate);
    outcome.message = stderr_.Take();
    for (const LogLine& line : ReadLog(log_)) outcome.calls.push_back(line.call);
    if (!outcome.calls.empty()) {
      EXPECT_EQ(outcome.calls.back(), kUnload) << "the service stayed loaded or a handle open";
    }
    // A named mutex exists while any handle to it is open, so this check cannot hold when the test
    // keeps a handle of its own.
    if (!mutexKeptByTest) {
      EXPECT_EQ(MutexState(qbzip::MountMutexNameOfPath(path)), "missing");
    }
    return outcome;
  }

  TempFolder folder_;
  std::wstring log_;
  CapturedStderr stderr_;
};

TEST_F(MountImageTest, AttachesEachImageTypeAsTheServiceExpectsAndOpensItsDrive) {
  const struct {
    const wchar_t* name;
    std::uint32_t type;
    const char* attachAccess;
    int depth;
    int attachFlags;  // permanent (4), read-only (1)
    const wchar_t* physicalPath;
    const wchar_t* drive;
  } cases[] = {
      {L"disk.iso", 1, "0x90000", 0, 5, L"\\\\.\\CDROM1", L"E:\\"},
      {L"disk.ISO", 1, "0x90000", 0, 5, L"\\\\.\\CDROM1", L"E:\\"},
      {L"floppy.img", 1, "0x90000", 0, 5, L"\\\\.\\CDROM1", L"E:\\"},
      {L"old.vhd", 2, "0xa0000", 1, 4, L"\\\\.\\PhysicalDrive3", L"F:\\"},
      {L"new.VHDX", 3, "0xa0000", 1, 4, L"\\\\.\\PhysicalDrive3", L"F:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    const std::wstring image = Image(c.name);
    Fakes fakes;
    std::string mutexDuringOpen;
    // Sampled from inside openDrive because the mutex is already gone when MountImage returns.
    fakes.duringOpen = [&] { mutexDuringOpen = MutexState(qbzip::MountMutexNameOfPath(image)); };
    // Not attached; after the attach Windows needs three looks for the disk.
    const Outcome run =
        Mount(image, L"physical=55,55,1167,0;path=" + std::wstring(c.physicalPath), fakes);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.message, "");
    EXPECT_EQ(run.calls, (std::vector<std::string>{OpenCall(c.type, image, "0x80000", c.depth), kPhysicalCall,
                                                    OpenCall(c.type, image, c.attachAccess, c.depth),
                                                    AttachCall(c.attachFlags), kPhysicalCall, kPhysicalCall,
                                                    kPhysicalCall, kUnload}));
    // The three looks after the attach have two waits between them. The look before the attach and
    // the drive search, which succeeds at once, add none.
    EXPECT_EQ(fakes.pauses, (std::vector<std::uint32_t>{250, 250}));
    EXPECT_EQ(fakes.opened, std::vector<std::wstring>{c.drive});
    EXPECT_EQ(mutexDuringOpen, "held") << "the drive opens while the image's mutex is held";
    EXPECT_TRUE(fakes.starts.empty());
  }
}

TEST_F(MountImageTest, AnImageAttachedBeforeIsNotAttachedAgain) {
  const std::wstring image = Image(L"disk.iso");
  Fakes fakes;
  const Outcome run = Mount(image, L"physical=0;path=\\\\.\\CDROM1", fakes);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.message, "");
  // An answer of 0 to the first question means the image is attached already, so the second open
  // and the attach are skipped.
  EXPECT_EQ(run.calls, (std::vector<std::string>{OpenCall(1, image, "0x80000", 0), kPhysicalCall, kUnload}));
  EXPECT_EQ(fakes.opened, std::vector<std::wstring>{L"E:\\"});
}

// The failure table: what each refusal reports and returns, and when the
// program restarts itself elevated instead.
TEST_F(MountImageTest, FailuresReportTheSystemTextAndRightsRefusalsRestartElevated) {
  constexpr DWORD kNone = 0;
  // "restarted" says that an elevated start was asked for, not that it worked: a declined prompt
  // sets it and still returns 1, without a message. The script "open=0,32" lets the first open
  // pass and refuses the second, the one for the attach.
  const struct {
    const char* situation;
    const wchar_t* name;
    const wchar_t* script;
    std::function<void(Fakes&)> arrange;
    bool noElevate;
    std::int32_t result;
    DWORD reported;  // kNone: no message at all
    bool restarted;
  } rows[] = {
      {"extension not in the table", L"disk.iso.bak", L"", {}, false, 1, ERROR_NOT_SUPPORTED, false},
      {"open refused", L"disk.iso", L"open=2", {}, false, 1, 2, false},
      {"physical path refused before any attach", L"disk.iso", L"physical=1117", {}, false, 1, 1117, false},
      {"open for the attach refused", L"disk.vhdx", L"open=0,32", {}, false, 1, 32, false},
      {"attach fails", L"disk.vhdx", L"attach=87", {}, false, 1, 87, false},
      {"attach fails with a code the system has no text for", L"disk.iso", L"attach=0x2000ABCD", {}, false, 1,
       0x2000ABCD, false},
      {"privilege refused, not elevated", L"disk.vhdx", L"attach=1314", {}, false, 0, kNone, true},
      {"access refused, not elevated", L"disk.iso", L"attach=5", {}, false, 0, kNone, true},
      {"elevation prompt declined", L"disk.vhdx", L"attach=1314", [](Fakes& f) { f.startAnswer = ERROR_CANCELLED; },
       false, 1, kNone, true},
      {"elevated start fails", L"disk.vhdx", L"attach=5", [](Fakes& f) { f.startAnswer = ERROR_NO_ASSOCIATION; },
       false, 1, ERROR_NO_ASSOCIATION, true},
      {"privilege refused, already elevated", L"disk.vhdx", L"attach=1314", [](Fakes& f) { f.elevated = true; },
       false, 1, 1314, false},
      {"access refused in the elevated copy", L"disk.vhdx", L"attach=5", {}, true, 1, 5, false},
      {"privilege refused, token unreadable", L"disk.vhdx", L"attach=1314",
       [](Fakes& f) { f.elevated = std::nullopt; }, false, 1, 1314, false},
      {"own path unreadable for the restart", L"disk.vhdx", L"attach=1314",
       [](Fakes& f) { f.programPathReadable = false; }, false, 1, ERROR_FILENAME_EXCED_RANGE, false},
      {"attached but no physical path after 40 tries", L"disk.iso", L"physical=55,1167", {}, false, 1, 1167, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.situation);
    const std::wstring image = Image(row.name);
    Fakes fakes;
    // Has to come before Mount, which installs the fakes and reads some of their settings at that
    // moment.
    if (row.arrange) row.arrange(fakes);
    const Outcome run = Mount(image, row.script, fakes, row.noElevate);
    EXPECT_EQ(run.result, row.result);
    EXPECT_EQ(run.message, row.reported == kNone ? "" : MountFailureLine(row.reported));
    EXPECT_TRUE(fakes.opened.empty());
    // The extension is checked before the library is loaded, so not even an unload line may
    // appear.
    if (row.reported == ERROR_NOT_SUPPORTED) {
      EXPECT_TRUE(run.calls.empty()) << "the service was loaded";
    }
    if (row.restarted) {
      ASSERT_EQ(fakes.starts.size(), 1u);
      EXPECT_EQ(fakes.starts[0].first, OwnProgramPath());
      // The quotes keep a path with spaces in one argument. --no-elevate stops the elevated copy
      // from asking for another restart if it is refused too.
      EXPECT_EQ(fakes.starts[0].second, L"--no-elevate --mount \"" + image + L"\"");
    } else {
      EXPECT_TRUE(fakes.starts.empty());
    }
  }
}

TEST_F(MountImageTest, PhysicalPathIsAskedFortyTimesAfterTheAttach) {
  const std::wstring image = Image(L"disk.iso");
  Fakes fakes;
  const Outcome run = Mount(image, L"physical=55,1167", fakes);
  EXPECT_EQ(run.message, MountFailureLine(1167));
  std::size_t asked = 0;
  for (const std::string& call : run.calls) asked += call == kPhysicalCall ? 1 : 0;
  // One look before the attach tells whether the image is attached already; the forty tries follow
  // the attach.
  EXPECT_EQ(asked, 1u + 40u);
  // Waits fall between tries, so 40 tries make 39 waits, or 9750 ms in real use.
  EXPECT_EQ(fakes.pauses, std::vector<std::uint32_t>(39, 250));
}

TEST_F(MountImageTest, AttachedDriveIsOpenedOrReported) {
  const struct {
    const char* situation;
    const wchar_t* physicalPath;
    bool openSucceeds;
    std::string message;
    std::vector<std::wstring> opened;
    // The script answers the physical path at once, so these waits come from the letter search
    // alone: 40 passes have 39 gaps.
    std::size_t searchPauses;
  } cases[] = {
      {"Explorer opens the drive", L"\\\\.\\CDROM1", true, "", {L"E:\\"}, 0},
      {"Explorer cannot open the drive", L"\\\\.\\CDROM1", false, "[Quorbit Zip] E: 드라이브에 마운트했습니다.\n",
       {L"E:\\"}, 0},
      {"no drive letter in 40 passes", L"\\\\.\\CDROM7", true, kNoLetterLine, {}, 39},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    Fakes fakes;
    fakes.openSucceeds = c.openSucceeds;
    const Outcome run = Mount(Image(L"disk.iso"), L"physical=0;path=" + std::wstring(c.physicalPath), fakes);
    // The image is attached in each of these cases, so the result is 0 even when no drive could be
    // shown.
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.message, c.message);
    EXPECT_EQ(fakes.opened, c.opened);
    EXPECT_EQ(fakes.pauses, std::vector<std::uint32_t>(c.searchPauses, 250));
  }
}

// Without the service, or with one that lacks a call, nothing is attached.
TEST_F(MountImageTest, MissingServiceOrCallIsReported) {
  const std::wstring image = Image(L"disk.iso");
  Fakes fakes;
  ServiceInPrefix::Remove();
  Outcome run = Mount(image, L"", fakes);
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.message, MountFailureLine(ERROR_MOD_NOT_FOUND));
  EXPECT_TRUE(run.calls.empty());

  ServiceInPrefix::Use(WinePathFromEnvironment("QB_VIRTDISK_PARTIAL"));
  run = Mount(image, L"", fakes);
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.message, MountFailureLine(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(run.calls, std::vector<std::string>{kUnload}) << "looked up, never called";
  ServiceInPrefix::Use(WinePathFromEnvironment("QB_VIRTDISK_WHOLE"));
}

// quorbit-zip.exe itself, with the stand-in service: the elevated copy's
// --no-elevate reaches the job, which reports a second refusal instead of
// asking again, whatever Wine says of the token.
TEST_F(MountImageTest, TheProgramsNoElevateSwitchReachesTheJob) {
  const std::wstring program = WinePathFromEnvironment("QB_INSTALLED_DIR") + L"\\quorbit-zip.exe";
  const std::wstring image = Image(L"disk.vhdx");
  // Must be set before the start, since the child gets a copy of the environment. The seam's fakes
  // do not reach another process.
  SetEnvironmentVariableW(L"QB_VIRTDISK_DOUBLE", L"attach=1314");
  DeleteFileW(log_.c_str());
  const std::wstring errors = folder_ / L"errors.txt";
  // The child can write to the file because the handle is marked inheritable here and
  // CreateProcessW is told to pass such handles on.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueHandle errorFile(CreateFileW(errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(errorFile);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = errorFile.get();
  // CreateProcessW may write into the command line, so it needs a modifiable buffer and not a
  // literal.
  std::wstring commandLine = L"\"" + program + L"\" --no-ui --no-elevate --mount \"" + image + L"\"";
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &info))
      << qbzip::testing::ErrorCodeText(GetLastError());
  UniqueHandle process(info.hProcess), thread(info.hThread);
  ASSERT_EQ(WaitForSingleObject(process.get(), 120000), WAIT_OBJECT_0);
  errorFile.reset();
  // A value the program is not expected to return, so a failed query shows up as a mismatch.
  DWORD exitCode = 99;
  GetExitCodeProcess(process.get(), &exitCode);
  EXPECT_EQ(exitCode, 1u);
  EXPECT_EQ(qbzip::testing::ReadText(errors), MountFailureLine(ERROR_PRIVILEGE_NOT_HELD));
  std::vector<std::string> calls;
  for (const LogLine& line : ReadLog(log_)) calls.push_back(line.call);
  EXPECT_EQ(calls, (std::vector<std::string>{OpenCall(3, image, "0x80000", 1), kPhysicalCall,
                                             OpenCall(3, image, "0xa0000", 1), AttachCall(4), kUnload}));
}

// Another holder of the image's mutex delays the job at most by the wait:
// after a time-out, or once the holder died without releasing, it goes on.
TEST_F(MountImageTest, MutexTimeOutOrAbandonedHolderLetsTheJobGoOn) {
  const std::wstring image = Image(L"disk.iso");
  const std::wstring name = qbzip::MountMutexNameOfPath(image);
  {
    UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle taken(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The holder has to be another thread: MountImage runs on the test's own thread, which would
    // get a mutex it already owned without waiting.
    std::thread holder([&] {
      UniqueHandle mutex(CreateMutexW(nullptr, TRUE, name.c_str()));
      SetEvent(taken.get());
      WaitForSingleObject(release.get(), 60000);
      ReleaseMutex(mutex.get());
    });
    // Makes sure the holder owns the mutex before the job asks for it.
    WaitForSingleObject(taken.get(), 60000);
    Fakes fakes;
    fakes.mutexWaitMs = 200;
    const Outcome run = Mount(image, L"physical=0", fakes, false, true);
    EXPECT_EQ(run.result, 0);
    // Open, physical path and unload: the job goes the usual way for an attached image although it
    // never got the mutex.
    EXPECT_EQ(run.calls.size(), 3u);
    EXPECT_EQ(fakes.opened, std::vector<std::wstring>{L"E:\\"});
    EXPECT_EQ(MutexState(name), "held") << "the job took a mutex it never got";
    SetEvent(release.get());
    holder.join();
  }
  {
    // This handle owns nothing but keeps the mutex in existence once the thread below has ended.
    // Without it the job would create a fresh mutex and meet no abandoned one.
    UniqueHandle kept(CreateMutexW(nullptr, FALSE, name.c_str()));
    std::thread([&] {
      UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
      WaitForSingleObject(mutex.get(), 0);
    }).join();  // ends owning it: abandoned
    Fakes fakes;
    std::string duringOpen;
    fakes.duringOpen = [&] { duringOpen = MutexState(name); };
    const Outcome run = Mount(image, L"physical=0", fakes, false, true);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(duringOpen, "held") << "an abandoned mutex belongs to the next waiter";
    // The job ran on this thread, so a mutex it had failed to release would still read "held"
    // here. The kept handle is why it is not "missing".
    EXPECT_EQ(MutexState(name), "free");
  }
}

// The mutex is keyed by the final path: every spelling of one image meets
// the same one; a path that cannot be opened is keyed as given.
TEST_F(MountImageTest, EverySpellingOfOneImageGivesOneMutexName) {
  const std::wstring image = Image(L"Images\\Disk One.iso");
  const std::wstring name = qbzip::MountMutexNameOfPath(image);
  wchar_t shortPath[MAX_PATH] = {};
  GetShortPathNameW(image.c_str(), shortPath, MAX_PATH);
  std::wstring slashes = image;
  for (wchar_t& c : slashes) c = c == L'\\' ? L'/' : c;
  std::wstring upper = image;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  for (const std::wstring& spelling :
       {upper, slashes, folder_ / L"Images\\..\\Images\\.\\disk one.ISO", L"\\\\?\\" + image, std::wstring(shortPath)}) {
    EXPECT_EQ(qbzip::MountMutexNameOfPath(spelling), name) << ToUtf8(spelling);
  }
  // Searching from position 0 backwards can match at the start alone, so this is a prefix test.
  // "Local\" keeps the name within one logon session.
  EXPECT_EQ(name.rfind(L"Local\\QuorbitZip.Mount.", 0), 0u);
  EXPECT_NE(qbzip::MountMutexNameOfPath(Image(L"Images\\Disk Two.iso")), name);
  // The path cannot be opened, so its own text is the key, and letter case still makes no
  // difference.
  EXPECT_EQ(qbzip::MountMutexNameOfPath(L"Q:\\No Such\\Disk.ISO"), qbzip::MountMutexName(L"q:\\no such\\disk.iso"));
}

// Two processes mounting one image: the second waits on the mutex while the
// first attaches, then finds the image attached and only opens its drive.
TEST_F(MountImageTest, TwoMountsOfOneImageAreServedOneAfterTheOther) {
  const std::wstring image = Image(L"disk.iso");
  // The process id keeps test runs going on at the same time from setting each other's event.
  const std::wstring goName = L"Local\\QuorbitMountTestGo." + std::to_wstring(GetCurrentProcessId());
  UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, goName.c_str()));
  // The two clients share no memory, so the attached state is passed between them by a file. The
  // hold event stops the first client inside its attach until the test sets it.
  SetEnvironmentVariableW(L"QB_VIRTDISK_DOUBLE", (L"attached=" + (folder_ / L"attached") + L";hold=" + goName).c_str());
  DeleteFileW(log_.c_str());

  const std::wstring client = WinePathFromEnvironment("QB_MOUNT_CLIENT");
  auto start = [&](PROCESS_INFORMATION& info) {
    std::wstring commandLine = L"\"" + client + L"\" \"" + image + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (CreateProcessW(client.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &info))
      return true;
    // ASSERT macros need a function that returns void, so the failure is recorded by hand and the
    // caller asserts on the result.
    ADD_FAILURE() << "could not start the mount client (" << qbzip::testing::ErrorCodeText(GetLastError()) << ")";
    return false;
  };
  // Waits (up to a minute) for the log to hold `count` lines.
  auto waitForLines = [&](std::size_t count) {
    for (int i = 0; i < 600 && ReadLog(log_).size() < count; ++i) Sleep(100);
    return ReadLog(log_).size() >= count;
  };

  PROCESS_INFORMATION first{}, second{};
  ASSERT_TRUE(start(first));
  UniqueHandle firstProcess(first.hProcess), firstThread(first.hThread);
  // start, open, physical, open, attach: the first now attaches, holding the mutex.
  ASSERT_TRUE(waitForLines(5));
  ASSERT_TRUE(start(second));
  UniqueHandle secondProcess(second.hProcess), secondThread(second.hThread);
  // The sixth line is the second client's "start", written just before it calls MountImage.
  ASSERT_TRUE(waitForLines(6));
  // The second has begun its job; give it time to reach the service if it
  // could.
  Sleep(1000);
  EXPECT_EQ(ReadLog(log_).size(), 6u) << "the second mount went on while the first attached";
  SetEvent(go.get());
  ASSERT_EQ(WaitForSingleObject(firstProcess.get(), 60000), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(secondProcess.get(), 60000), WAIT_OBJECT_0);
  DWORD firstExit = 99, secondExit = 99;
  GetExitCodeProcess(firstProcess.get(), &firstExit);
  GetExitCodeProcess(secondProcess.get(), &secondExit);
  EXPECT_EQ(firstExit, 0u);
  EXPECT_EQ(secondExit, 0u);

  // The process handles are still open here, so Windows cannot have given either id to another
  // process.
  const std::string firstPid = std::to_string(first.dwProcessId), secondPid = std::to_string(second.dwProcessId);
  std::vector<std::string> order;
  for (const LogLine& line : ReadLog(log_))
    order.push_back((line.pid == firstPid ? "1 " : line.pid == secondPid ? "2 " : "? ") + line.call);
  // The exact order shows two rules. "2 start" comes while the first client is held in its attach,
  // and the second client's first open comes after the first one's unload, so the job must keep
  // the mutex until the service is unloaded.
  EXPECT_EQ(order, (std::vector<std::string>{"1 start", "1 " + OpenCall(1, image, "0x80000", 0), "1 " + kPhysicalCall,
                                             "1 " + OpenCall(1, image, "0x90000", 0), "1 " + AttachCall(5), "2 start",
                                             "1 " + kPhysicalCall, "1 " + kUnload,
                                             "2 " + OpenCall(1, image, "0x80000", 0), "2 " + kPhysicalCall,
                                             "2 " + kUnload}));
}

}  // namespace
