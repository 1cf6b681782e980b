// What the desktop's Wine tests share: a temporary folder, small file
// helpers, Unix paths of the build in Wine's form, a child program run with
// its output read, a private HKCU for the settings, and a script of steps
// that run from a timer while a modal window's loop runs on the test's thread.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "desktop/jobs/win32_handles.h"

namespace qbzip::testing {

inline void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(child);
      } else {
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static int serial = 0;
    path_ = std::wstring(base) + L"qbx-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
    RemoveTree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempFolder() { RemoveTree(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::wstring& Path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

inline void MakeFolders(const std::wstring& path) {
  for (std::size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryW(path.c_str(), nullptr);
}

inline void WriteText(const std::wstring& path, const std::string& bytes) {
  const std::size_t cut = path.find_last_of(L'\\');
  if (cut != std::wstring::npos) MakeFolders(path.substr(0, cut));
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot write";
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

inline std::string ReadText(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

inline bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}
inline bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Everything below `folder` by its path relative to it ("/" between levels):
// each file with its bytes, each folder as a key ending in "/" with no bytes.
// Two folders that compare equal hold the same names and the same contents.
inline void CollectFilesBelow(const std::wstring& folder, const std::wstring& relative,
                              std::map<std::wstring, std::string>& out) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = relative.empty() ? name : relative + L"/" + name;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      out[path + L"/"] = "";
      CollectFilesBelow(folder + L"\\" + name, path, out);
    } else {
      out[path] = ReadText(folder + L"\\" + name);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}
inline std::map<std::wstring, std::string> FilesBelow(const std::wstring& folder) {
  std::map<std::wstring, std::string> files;
  CollectFilesBelow(folder, L"", files);
  return files;
}

// Names matching `pattern` (FindFirstFile wildcards) inside `folder`.
inline int CountMatching(const std::wstring& folder, const std::wstring& pattern) {
  int count = 0;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do ++count;
  while (FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

// A path as this program names it under Wine: a Unix path of the build
// (QB_* variables, fixture folders) becomes its drive Z: form; every "/"
// becomes "\\" and the UTF-8 text becomes UTF-16. A path already in Windows
// form only has its slashes turned.
inline std::wstring WinePath(const std::string& path) {
  const std::string utf8 = !path.empty() && path[0] == '/' ? "Z:" + path : path;
  if (utf8.empty()) return std::wstring();
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

// The path in environment variable `name` in that form; empty when unset.
inline std::wstring WinePathFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::wstring() : WinePath(value);
}

// The system's code and text for a failed call, so that a failure says why:
// "error 2: The system cannot find the file specified."
inline std::string ErrorCodeText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string ascii;
  for (DWORD k = 0; k < length; ++k) {
    if (text[k] != L'\r' && text[k] != L'\n') ascii.push_back(text[k] < 0x80 ? static_cast<char>(text[k]) : '?');
  }
  if (text != nullptr) LocalFree(text);
  return "error " + std::to_string(code) + (ascii.empty() ? "" : ": " + ascii);
}

// What a child program did. A child that did not start has exit code
// 0xFFFFFFFF and the reason, with the system's error code, in `errors`; the
// test has failed then.
struct ProgramRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::string output;  // standard output
  std::string errors;  // standard error
  bool finished = false;  // it ended by itself, before the time limit
};

inline void ReadToEnd(HANDLE pipe, std::string& into) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
}

// Runs `commandLine` (`program` names the file, or is empty to take it from
// the command line) with `input` on its standard input and both outputs read
// to their end. While it runs, `onPoll` sees its process id every 100 ms (to
// answer its windows). A run that has not ended within `limit` is ended
// with exit code 99.
inline ProgramRun RunProgram(const std::wstring& program, std::wstring commandLine, const std::string& input = {},
                             const std::function<void(DWORD)>& onPoll = {},
                             std::chrono::milliseconds limit = std::chrono::minutes(2)) {
  ProgramRun run;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueHandle inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(inRead.put(), inWrite.put(), &inherit, 0) || !CreatePipe(outRead.put(), outWrite.put(), &inherit, 0) ||
      !CreatePipe(errRead.put(), errWrite.put(), &inherit, 0)) {
    run.errors = "could not make the pipes (" + ErrorCodeText(GetLastError()) + ")";
    ADD_FAILURE() << run.errors;
    return run;
  }
  SetHandleInformation(inWrite.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead.get();
  startup.hStdOutput = outWrite.get();
  startup.hStdError = errWrite.get();
  // Under Wine the first program of a session that needs a window starts the
  // desktop process, which keeps that program's standard error and outlives
  // it: were that program the child, the readers below would wait on its
  // pipe for ever. This process starts the desktop first.
  GetDesktopWindow();
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.empty() ? nullptr : program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &info)) {
    const DWORD error = GetLastError();
    std::string name;
    for (wchar_t c : program.empty() ? commandLine : program) name.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    run.errors = "could not start " + name + " (" + ErrorCodeText(error) + ")";
    ADD_FAILURE() << run.errors;
    return run;
  }
  UniqueHandle process(info.hProcess), thread(info.hThread);
  inRead.reset();
  outWrite.reset();
  errWrite.reset();

  std::thread outReader([&] { ReadToEnd(outRead.get(), run.output); });
  std::thread errReader([&] { ReadToEnd(errRead.get(), run.errors); });
  DWORD written = 0;
  if (!input.empty()) WriteFile(inWrite.get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  inWrite.reset();

  const auto deadline = std::chrono::steady_clock::now() + limit;
  run.finished = true;
  while (WaitForSingleObject(process.get(), 100) == WAIT_TIMEOUT) {
    if (onPoll) onPoll(info.dwProcessId);
    if (std::chrono::steady_clock::now() > deadline) {
      TerminateProcess(process.get(), 99);
      WaitForSingleObject(process.get(), INFINITE);
      run.finished = false;
      break;
    }
  }
  outReader.join();
  errReader.join();
  GetExitCodeProcess(process.get(), &run.exitCode);
  return run;
}

// HKCU of this process redirected to a private key for the test's life, so
// the settings it writes meet no other test's.
class PrivateUserKey {
 public:
  PrivateUserKey() {
    name_ = L"Software\\QuorbitTests\\" + std::to_wstring(GetCurrentProcessId());
    RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
    RegCreateKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    RegOverridePredefKey(HKEY_CURRENT_USER, key_);
  }
  ~PrivateUserKey() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
  }
  PrivateUserKey(const PrivateUserKey&) = delete;
  PrivateUserKey& operator=(const PrivateUserKey&) = delete;

  // The real key behind this process's HKCU, as another process (reg.exe)
  // must name it: "Software\QuorbitTests\<pid>".
  const std::wstring& Name() const { return name_; }

  void SetString(const wchar_t* name, const std::wstring& value) {
    HKEY key = Settings();
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  void SetDword(const wchar_t* name, DWORD value) {
    HKEY key = Settings();
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
  }
  bool Has(const wchar_t* name) {
    HKEY key = Settings();
    const bool found = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
  }
  DWORD Dword(const wchar_t* name) {
    HKEY key = Settings();
    DWORD value = 0xFFFFFFFF, size = sizeof value;
    RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return value;
  }
  std::wstring String(const wchar_t* name) {
    HKEY key = Settings();
    wchar_t value[1024] = {};
    DWORD size = sizeof value - sizeof(wchar_t);
    RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return value;
  }

 private:
  HKEY Settings() {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Quorbit Zip", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    return key;
  }
  std::wstring name_;
  HKEY key_ = nullptr;
};

// Steps that drive modal windows from inside their own loops: a thread
// timer calls the first step every 25 ms until it returns true, then the
// next. A step that has waited 20 s fails the test and the script gives up
// (closing what it names in `rescue`), so a test never hangs.
class UiScript {
 public:
  using Step = std::function<bool()>;
  explicit UiScript(std::function<void()> rescue = {}) : rescue_(std::move(rescue)) {
    Current() = this;
    timer_ = SetTimer(nullptr, 0, 25, &UiScript::Tick);
  }
  ~UiScript() {
    KillTimer(nullptr, timer_);
    Current() = nullptr;
  }
  UiScript(const UiScript&) = delete;
  UiScript& operator=(const UiScript&) = delete;

  UiScript& Then(Step step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  // Called on every tick beside the steps, for windows that may or may not
  // come (it never times out).
  UiScript& Watch(std::function<void()> watcher) {
    watchers_.push_back(std::move(watcher));
    return *this;
  }
  bool Finished() const { return steps_.empty(); }

 private:
  static UiScript*& Current() {
    static UiScript* current = nullptr;
    return current;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    UiScript* script = Current();
    if (script == nullptr || script->running_) return;
    script->running_ = true;  // a step may open a modal loop of its own
    for (const auto& watcher : script->watchers_) watcher();
    if (script->steps_.empty()) {
      script->running_ = false;
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!script->started_) {
      script->started_ = true;
      script->since_ = now;
    }
    Step step = script->steps_.front();
    if (step()) {
      if (Current() == script) {
        script->steps_.pop_front();
        script->started_ = false;
      }
    } else if (now - script->since_ > std::chrono::seconds(20)) {
      ADD_FAILURE() << "a UI step timed out";
      script->steps_.clear();
      if (script->rescue_) script->rescue_();
    }
    script->running_ = false;
  }

  std::deque<Step> steps_;
  std::vector<std::function<void()>> watchers_;
  std::function<void()> rescue_;
  UINT_PTR timer_ = 0;
  bool running_ = false;
  bool started_ = false;
  std::chrono::steady_clock::time_point since_;
};

// Ends this process's running engines (its quorbit-arc.exe children) with
// `exitCode`, as a crash (0xC0000005) or another program's TerminateProcess
// does; under Wine an engine killed by a signal ends with 0. Returns how many.
inline int TerminateEngineChildren(DWORD exitCode) {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  int ended = 0;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID != GetCurrentProcessId() || lstrcmpiW(entry.szExeFile, L"quorbit-arc.exe") != 0)
      continue;
    UniqueHandle child(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
    if (child && TerminateProcess(child.get(), exitCode)) {
      WaitForSingleObject(child.get(), 5000);
      ++ended;
    }
  }
  return ended;
}

// A top-level window of this process by class (and title, when given).
inline HWND FindOwnWindow(const wchar_t* className, const wchar_t* title = nullptr) {
  struct Search {
    const wchar_t* className;
    const wchar_t* title;
    HWND found;
  } search{className, title, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t name[256] = {};
        GetClassNameW(window, name, 256);
        if (std::wstring(name) != s->className || !IsWindowVisible(window)) return TRUE;
        if (s->title != nullptr) {
          wchar_t text[512] = {};
          GetWindowTextW(window, text, 512);
          if (std::wstring(text) != s->title) return TRUE;
        }
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// This thread's visible progress window ("QBZipProgress"), or null.
inline HWND ThreadProgressWindow() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (std::wstring(name) != L"QBZipProgress" || !IsWindowVisible(window)) return TRUE;
        *reinterpret_cast<HWND*>(data) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Chooses a radio button of a task dialog as a click does. Wine's
// TDM_CLICK_RADIO_BUTTON leaves the choice as it was, so the dialog gets the
// button's own click notification.
inline void ClickTaskDialogRadio(HWND dialog, int id) {
  HWND radio = GetDlgItem(dialog, id);
  ASSERT_NE(radio, nullptr) << "no radio button " << id;
  SendMessageW(radio, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(radio));
}

// Every descendant's text, for windows whose controls have no ids we know.
inline std::wstring AllChildText(HWND window) {
  std::wstring all;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t text[1024] = {};
        GetWindowTextW(child, text, 1024);
        *reinterpret_cast<std::wstring*>(data) += std::wstring(text) + L"\n";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

// Standard error of this process into a file for the test's life: what
// ReportMessage writes in --no-ui mode.
class CapturedStderr {
 public:
  CapturedStderr() : folder_() {
    path_ = folder_ / L"stderr.txt";
    file_ = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    saved_ = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, file_);
  }
  ~CapturedStderr() {
    SetStdHandle(STD_ERROR_HANDLE, saved_);
    CloseHandle(file_);
  }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;
  // Everything written so far, and forgets it.
  std::string Take() {
    std::string text = ReadText(path_);
    SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(file_);
    return text;
  }

 private:
  TempFolder folder_;
  std::wstring path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  HANDLE saved_ = nullptr;
};

}  // namespace qbzip::testing
