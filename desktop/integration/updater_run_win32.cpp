/*
 * Runs one update pass on the updater thread: notice, manifest, decision, download or cached file,
 * checks, and the start of the installer. Each step that fails logs a code and ends the pass, some
 * also offering the homepage. The attempt record ties the steps together: it is proved writable
 * before the download, stored with the new attempt just before the start, and put back when the
 * installer is known not to have taken over. The thread owns the progress window's messages, so
 * its waits pump them, and the installer file stays locked from its check to its start.
 */
#include "desktop/integration/updater_run.h"

#include <commctrl.h>
#include <shellapi.h>

#include <vector>

#include "catalogue/translator.h"
#include "desktop/integration/update_config.h"
#include "desktop/integration/update_decision.h"
#include "desktop/integration/update_files.h"
#include "desktop/integration/update_progress_window.h"
#include "desktop/integration/update_sha256.h"
#include "desktop/integration/update_transport.h"
#include "desktop/integration/update_transport_rules.h"
#include "desktop/integration/updater_run_rules.h"
#include "desktop/integration/updater_seams.h"
#include "desktop/jobs/message_box.h"
#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {

namespace {

// Writes the record and reads it back: without a stored record the loop
// guard would have nothing to count.
bool AttemptPersists(const std::wstring& path, const UpdateAttempt& attempt) {
  // Without a state folder the path is empty. That counts as not stored, so the run stops before
  // downloading.
  if (path.empty()) return false;
  const std::string text = FormatUpdateAttempt(attempt);
  std::string back;
  return WriteFileAll(path, text) && ReadSmallFile(path, back, 512) && back == text;
}

// QB_UPD_DRYRUN: the file to describe the start in, in place of starting.
bool DryRunTarget(std::wstring& path) {
  wchar_t value[260];
  const DWORD length = GetEnvironmentVariableW(L"QB_UPD_DRYRUN", value, 260);
  // 0 means unset or empty; 260 or more means the value did not fit and the buffer holds no usable
  // path.
  if (length == 0 || length >= 260) return false;
  path.assign(value, length);
  return true;
}

// The download thread's end, while the progress window keeps moving.
bool AwaitDownload() {
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) return false;
    // The end message is posted to the thread, not to a window, so its hwnd is null. Other
    // messages, progress included, are dispatched to their windows.
    if (message.hwnd == nullptr && message.message == kDownloadDoneMessage) return message.wParam == 1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Size and hash of the file read through the lock, so that what is checked
// and started is what was downloaded.
bool LockedFileMatches(HANDLE lock, const UpdateEntry& entry) {
  Sha256Context digest;
  std::vector<char> piece(65536);
  std::int64_t count = 0;
  DWORD got = 0;
  while (ReadFile(lock, piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr) && got > 0) {
    digest.Feed(piece.data(), got);
    count += got;
  }
  // Puts the shared file position back to the start, as the same handle is handed on to the
  // signature check.
  LARGE_INTEGER start{};
  SetFilePointerEx(lock, start, nullptr, FILE_BEGIN);
  return count == entry.size && digest.FinishHex() == entry.sha256;
}

// Keeps this thread's windows alive until the installer ends or the
// program does.
void AwaitInstaller(UniqueHandle process, const std::wstring& attemptPath, const UpdateAttempt& old) {
  for (;;) {
    // The shell may report success without a process handle. Then there is nothing to wait for but
    // messages, and the loop runs until WM_QUIT or the program's end.
    if (process) {
      HANDLE handle = process.get();
      if (MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT | QS_TOUCH | QS_POINTER) ==
          WAIT_OBJECT_0) {
        DWORD exitCode = 0;
        GetExitCodeProcess(handle, &exitCode);
        UpdateLog("installer-ended-first", std::to_string(exitCode));
        // Reaching this point means the installer ended while this program still ran. The earlier
        // record goes back, so this start is not counted as an attempt.
        WriteFileAll(attemptPath, FormatUpdateAttempt(old));
        CloseUpdProgress();
        return;
      }
    } else {
      WaitMessage();
    }
    MSG message;
    // The queue is emptied completely, because the wait above wakes only for input that arrived
    // since the queue was last looked at.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

const wchar_t* DownloadFailedText() {
  return Translate(L"새 판을 받지 못했습니다(인터넷 연결이 끊겼거나 파일이 온전하지 않습니다).");
}

// From the lock to the start of the installer; `installer` is downloaded
// or reused and `attempt` the record read at the start.
void CheckAndStart(const StoredUpdaterConfig& config, const UpdateEntry& entry, const std::wstring& installer,
                   const std::wstring& attemptPath, const UpdateAttempt& attempt) {
  const std::wstring& caption = config.productName;
  // Sharing for reading only lets the system open and start the file while refusing anyone who
  // wants to write or delete it.
  UniqueHandle lock(CreateFileW(installer.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!lock) {
    UpdateLog("lock-failed", std::to_string(GetLastError()));
    UpdateFallback(caption, Translate(L"설치 프로그램을 실행하지 못했습니다."));
    return;
  }
  // From here on nobody can write, move or delete the file.
  if (!LockedFileMatches(lock.get(), entry)) {
    // The lock does not share deletion, so it has to be released before DeleteFileW; the other
    // branches that delete the file do the same.
    lock.reset();
    UpdateLog("relock-sha");
    DeleteFileW(installer.c_str());
    UpdateFallback(caption, DownloadFailedText());
    return;
  }
  const int signature = VerifyInstallerSignature(installer, lock.get());
  if (signature != 0) {
    lock.reset();
    UpdateLog("bad-signature", std::to_string(signature));
    DeleteFileW(installer.c_str());
    UpdateFallback(caption, Translate(L"받은 파일의 서명이 Quorbit 의 것이 아니어서 설치하지 않았습니다."));
    return;
  }
  // Covers a cancel made after the download's own last look at the flag, or while a cached file
  // was being checked. It is the last time the flag is read before the start.
  if (UpdProgress().cancelRequested.load()) {
    lock.reset();
    UpdateLog("cancelled");
    CloseUpdProgress();
    return;
  }
  WaitWhileBusy(config.closeWindow, config.busyQuery, UpdProgress().window.load());
  // Stored before the start, since the installer may end this program at any time afterwards. An
  // attempt that never reports back is then already counted.
  if (!AttemptPersists(attemptPath, BuildUpdateAttempt(attempt, entry, UnixNow()))) {
    UpdateLog("no-persist");
    lock.reset();
    CloseUpdProgress();
    return;
  }
  std::wstring dryRun;
  if (DryRunTarget(dryRun)) {
    WriteFileAll(dryRun, DryRunLine(entry, ToUtf8(installer)));
    // A dry run starts nothing, so the record read at the beginning is restored.
    WriteFileAll(attemptPath, FormatUpdateAttempt(attempt));
    lock.reset();
    UpdateLog("dryrun");
    CloseUpdProgress();
    return;
  }
  SetUpdProgressLabel(Translate(L"관리자 확인 창이 뜹니다. «예»를 누르면 설치가 시작됩니다."));
  if (UpdProgress().cancelButton != nullptr) ShowWindow(UpdProgress().cancelButton, SW_HIDE);
  // Gives the window time to paint the new label and lose its button before the start call blocks
  // this thread.
  PumpFor(400);

  SHELLEXECUTEINFOW start{};
  start.cbSize = sizeof start;
  // NOCLOSEPROCESS returns the process handle AwaitInstaller needs, NOASYNC completes the start
  // before the call returns, and NO_UI leaves error messages to the code below.
  start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  start.hwnd = UpdProgress().window.load();
  start.lpVerb = L"runas";
  start.lpFile = installer.c_str();
  start.lpParameters = L"/AUTO";
  start.nShow = SW_SHOWNORMAL;
  const auto& startInstaller = UpdaterTestSeams().startInstaller;
  const BOOL started = startInstaller ? startInstaller(&start) : ShellExecuteExW(&start);
  // Read before the lock is released, because closing a handle may change the thread's last error.
  const DWORD error = started ? ERROR_SUCCESS : GetLastError();
  // Locked through the elevation prompt and the start; not a moment longer.
  lock.reset();
  if (!started) {
    UpdateLog("run-failed", std::to_string(error));
    // Nothing was started, so a declined prompt or a failed start does not use up an attempt.
    WriteFileAll(attemptPath, FormatUpdateAttempt(attempt));
    if (error == ERROR_CANCELLED) {
      CloseUpdProgress();
      ShowMessageBox(nullptr, Translate(L"업데이트를 취소했습니다. 다음에 프로그램을 켤 때 다시 안내합니다."), caption,
                     MB_TOPMOST | MB_ICONINFORMATION | MB_OK);
    } else {
      UpdateFallback(caption, Translate(L"설치 프로그램을 실행하지 못했습니다."));
    }
    return;
  }
  UniqueHandle process(start.hProcess);
  UpdateLog("handed-off", entry.latest);
  SwitchUpdProgressToInstalling();
  PumpFor(300);
  // Asks the main window to close in the ordinary way, so that the installer can replace the
  // program's files. This thread goes on serving the progress window meanwhile.
  if (IsWindow(config.closeWindow)) PostMessageW(config.closeWindow, WM_CLOSE, 0, 0);
  AwaitInstaller(std::move(process), attemptPath, attempt);
}

}  // namespace

void PumpFor(DWORD milliseconds) {
  const ULONGLONG start = GetTickCount64();
  while (GetTickCount64() - start < milliseconds) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Yields between rounds instead of spinning. The time is a minimum: a slow message handler or
    // the last sleep can stretch it.
    Sleep(15);
  }
}

void WaitWhileBusy(HWND closeWindow, UINT query, HWND progressWindow) {
  // With no query or no window there is nobody to ask, and the call returns at once.
  if (query == 0 || closeWindow == nullptr) return;
  bool logged = false;
  bool hidden = false;
  while (IsWindow(closeWindow)) {
    DWORD_PTR answer = 0;
    // No answer from this instance's own window counts as idle.
    if (!SendMessageTimeoutW(closeWindow, query, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 2000, &answer) || answer != 1)
      break;
    if (!logged) UpdateLog("wait-idle");
    logged = true;
    if (progressWindow != nullptr && IsWindowVisible(progressWindow)) {
      ShowWindow(progressWindow, SW_HIDE);
      hidden = true;
    }
    PumpFor(UpdaterTestSeams().busyPollMs);
  }
  // Shown again only if this call hid it, and without activation so that it does not take the
  // focus from the user's work.
  if (hidden && IsWindow(progressWindow)) ShowWindow(progressWindow, SW_SHOWNOACTIVATE);
}

bool MachineRefusesTarget(const UpdateEntry& entry) {
  const std::wstring path = L"Software\\Quorbit\\" + FromUtf8(UpdaterAppId()) + L"\\Update";
  UniqueRegKey key;
  // KEY_WOW64_64KEY selects the 64-bit registry view, so 32-bit and 64-bit builds read the same
  // key. A missing key means no refusal.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS)
    return false;
  const auto read = [&](const wchar_t* name, std::wstring& text) {
    // Holds 64 UTF-16 units. For a longer value the query fails, which counts as an absent value
    // and hence as no refusal.
    unsigned char buffer[128] = {};
    DWORD size = sizeof buffer;
    if (RegQueryValueExW(key.get(), name, nullptr, nullptr, buffer, &size) != ERROR_SUCCESS) return false;
    // The value may fill the buffer without a terminator: the text ends at
    // the data's length, inside the buffer.
    text = RegistryTextInBuffer(buffer, sizeof buffer, size);
    return true;
  };
  std::wstring lastResult, lastTarget;
  if (!read(L"LastResult", lastResult) || !read(L"LastTarget", lastTarget)) return false;
  return MachineRefusesValues(lastResult, lastTarget, entry.latest);
}

void UpdateFallback(const std::wstring& caption, const wchar_t* text) {
  // The progress window goes first, so it is not left standing behind the question.
  CloseUpdProgress();
  const std::wstring message =
      FormatTranslated(L"%ls\n\n홈페이지에서 새 판을 받아 설치해 주십시오. 지금 홈페이지를 열까요?", text);
  if (ShowMessageBox(nullptr, message, caption, MB_TOPMOST | MB_ICONINFORMATION | MB_YESNO) == IDYES)
    ShellExecuteW(nullptr, L"open", kHomepage, nullptr, nullptr, SW_SHOWNORMAL);
}

void RunUpdater(const StoredUpdaterConfig& config) {
  const UpdaterSeams& seams = UpdaterTestSeams();
  const std::wstring& caption = config.productName;
  Sleep(seams.settleMs);
  const std::wstring stateFolder = UpdaterStateDir();
  ShowUpdatedNotice(config, stateFolder);
  Sleep(seams.afterNoticeMs);

  std::string manifest;
  if (!FetchManifest(manifest)) {
    UpdateLog("no-manifest");
    return;
  }
  std::vector<unsigned char> keyBytes;
  // The length must be checked before the copy below, which writes as many bytes as were decoded
  // into a fixed-size array.
  if (!DecodeBase64(BuiltUpdateSettings().publicKeyBase64, keyBytes) || keyBytes.size() != 32) {
    UpdateLog("bad-pubkey");
    return;
  }
  Ed25519PublicKey key;
  std::copy(keyBytes.begin(), keyBytes.end(), key.begin());
  UpdateEntry entry;
  const int refusal = ReadManifest(reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size(), key,
                                   config.appId, entry);
  if (refusal != kManifestOk) {
    UpdateLog(ManifestErrorName(refusal));
    return;
  }

  const std::wstring attemptPath = stateFolder.empty() ? L"" : stateFolder + L"\\upd-attempt.txt";
  UpdateAttempt attempt;
  std::string storedAttempt;
  // With no readable record `attempt` keeps its defaults, as on a first try.
  if (!attemptPath.empty() && ReadSmallFile(attemptPath, storedAttempt, 512)) ParseUpdateAttempt(storedAttempt, attempt);
  const int decision = DecideUpdate(entry, config.version, false, attempt, UnixNow());
  if (decision == kNoUpdate) {
    UpdateLog("up-to-date", entry.latest);
    return;
  }
  if (decision == kUpdateLoopGuard) {
    UpdateLog("loop-guard", entry.latest);
    // The homepage is offered once per failing target.
    if (attempt.count == 2) {
      attempt.count = 3;
      // The count is stored before the question appears, so closing the program while it is open
      // does not bring it back. A stored count of 2 asks and becomes 3; at 3 only the log line is
      // written.
      WriteFileAll(attemptPath, FormatUpdateAttempt(attempt));
      UpdateFallback(caption, Translate(L"자동 업데이트를 끝내지 못했습니다."));
    }
    return;
  }
  const bool required = decision == kUpdateRequired;
  if (MachineRefusesTarget(entry)) {
    UpdateLog("machine-refuse", entry.latest);
    return;
  }
  // Writes the record unchanged, purely to learn before any download whether it can be stored.
  if (!AttemptPersists(attemptPath, attempt)) {
    UpdateLog("no-persist");
    return;
  }
  const std::wstring installerName = FromUtf8(InstallerNameOfKey(entry.key));
  WaitWhileBusy(config.closeWindow, config.busyQuery, nullptr);
  CreateUpdProgress(caption.c_str(), required);

  std::wstring installer = FindCachedInstaller(installerName, entry);
  std::wstring keep;
  if (!installer.empty()) {
    UpdateLog("reuse-cached");
    // The cached file's folder is everything before the last backslash; naming it keeps the
    // clean-up below from deleting the installer about to run.
    keep = installer.substr(0, installer.find_last_of(L'\\'));
  } else {
    const std::wstring staging = MakeStagingDir();
    if (staging.empty()) {
      UpdateLog("no-dir");
      UpdateFallback(caption, Translate(L"새 판을 받을 자리를 만들지 못했습니다."));
      return;
    }
    DownloadJob job;
    job.replyThread = GetCurrentThreadId();
    job.entry = entry;
    job.path = staging + L"\\" + installerName;
    // The queue exists before the download can post its end to it.
    MSG peek;
    PeekMessageW(&peek, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    UniqueHandle thread(CreateThread(nullptr, 0, DownloadInstaller, &job, 0, nullptr));
    if (!thread) {
      UpdateLog("no-thread");
      CloseUpdProgress();
      return;
    }
    const bool downloaded = AwaitDownload();
    // The thread works on `job`, which lives in this block, so it must have ended before the block
    // is left. Only then is job.error read.
    WaitForSingleObject(thread.get(), INFINITE);
    if (!downloaded) {
      UpdateLog(job.error);
      if (job.error == "cancelled") {
        CloseUpdProgress();
      } else {
        UpdateFallback(caption, DownloadFailedText());
      }
      return;
    }
    installer = job.path;
    keep = staging;
  }
  // Runs after the search for a cached installer, which could otherwise lose its file to the
  // clean-up.
  CleanupStaging(keep);
  SetUpdProgressLabel(Translate(L"새 판의 서명을 확인하는 중입니다…"));
  PumpFor(50);
  if (seams.beforeLock) seams.beforeLock(installer);
  CheckAndStart(config, entry, installer, attemptPath, attempt);
}

DWORD WINAPI UpdaterThread(void* storedConfig) {
  // The thread uses the caller's object directly, without a copy, so it must outlive the run.
  RunUpdater(*static_cast<const StoredUpdaterConfig*>(storedConfig));
  return 0;
}

UpdaterSeams& UpdaterTestSeams() {
  // One object for the whole process, created on first use. Callers get a reference to it, so a
  // change by a test is seen by every later reader.
  static UpdaterSeams seams;
  return seams;
}

}  // namespace qbzip
