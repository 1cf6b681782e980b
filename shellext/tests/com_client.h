// The COM client of the shell-extension tests: it drives the built library
// as Explorer would, without any registration. It loads a private copy of
// the library (so the development marker can be put beside it), offers
// selections of real files as CF_HDROP data objects and shell item arrays,
// points ExePath at a recorder program that logs how it was started, and
// closes the message boxes that would block the calling thread.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "shellext/com_support.h"

namespace shelltest {

using qbshell::ComPtr;

// {6C1D4E2B-8A37-4F19-B2C5-39E07A1D5F84} and {D4A7B913-2E5C-4B8A-9F31-C6E2057B8D2A}
extern const CLSID kClassicClass;
extern const CLSID kWin11Class;

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

// The library under test, loaded once per test program from a copy in a
// folder of its own.
class ShellExtension {
 public:
  static ShellExtension& Get();
  HRESULT GetClassObject(REFCLSID classId, REFIID iid, void** out) const;
  HRESULT CanUnloadNow() const;
  void NotifyAssoc() const;
  // The ".qb-dev" marker beside the library copy.
  void SetDevMarker(bool present) const;
  // An object of the class through its factory, asked for Interface.
  template <class Interface>
  ComPtr<Interface> Create(REFCLSID classId, REFIID iid) const {
    ComPtr<IClassFactory> factory;
    ComPtr<Interface> object;
    if (SUCCEEDED(GetClassObject(classId, IID_IClassFactory, factory.PutVoid())))
      factory->CreateInstance(nullptr, iid, object.PutVoid());
    return object;
  }
  void Unload();

 private:
  ShellExtension();
  std::wstring folder_;
  HMODULE module_ = nullptr;
  HRESULT(__stdcall* getClassObject_)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT(__stdcall* canUnloadNow_)() = nullptr;
  void(__stdcall* notifyAssoc_)() = nullptr;
};

// A folder under %TEMP% removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::wstring& Path() const { return path_; }
  // Paths below the folder; the Make forms create the file or folder.
  std::wstring operator/(const std::wstring& relative) const { return path_ + L"\\" + relative; }
  std::wstring MakeFile(const std::wstring& relative, const std::string& bytes = "text\n") const;
  std::wstring MakeFolder(const std::wstring& relative) const;

 private:
  std::wstring path_;
};

void RemoveTree(const std::wstring& path);
std::string ReadWholeFile(const std::wstring& path);

// The first bytes of a small valid ZIP archive (an empty one).
std::string EmptyZipBytes();

// A data object offering CF_HDROP with the given names (or no CF_HDROP at
// all), or a hand-made, possibly malformed drop block.
ComPtr<IDataObject> FileDrop(const std::vector<std::wstring>& paths);
ComPtr<IDataObject> TextOnlyData();
ComPtr<IDataObject> RawDrop(const std::vector<unsigned char>& block);

// A shell item array of file-system paths or parsing names.
ComPtr<IShellItemArray> ShellItems(const std::vector<std::wstring>& names);

// A shell item array whose items give these texts verbatim as their
// file-system paths, as any item a namespace extension makes may.
ComPtr<IShellItemArray> NamedItems(const std::vector<std::wstring>& fileSystemPaths);

// The full path the system makes of a relative name in this process.
std::wstring FullPathInThisProcess(const std::wstring& name);

// HKCU and HKLM Software\QuorZip ExePath, put back as they were at the end.
class ExePathValues {
 public:
  ExePathValues();
  ~ExePathValues();
  void SetUser(const std::wstring& value, DWORD type = REG_SZ) const;
  void SetMachine(const std::wstring& value, DWORD type = REG_SZ) const;
  void ClearUser() const;
  void ClearMachine() const;

 private:
  struct Saved {
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> bytes;
  };
  Saved user_, machine_;
};

// Test-hook environment variables, put back at the end.
class HookVariables {
 public:
  ~HookVariables();
  void Set(const wchar_t* name, const std::wstring& value);

 private:
  std::vector<std::pair<std::wstring, std::wstring>> saved_;
  std::vector<std::wstring> unset_;
};

// One start of the recorder.
struct LaunchRecord {
  std::wstring commandLine;
  std::wstring folder;
  std::vector<std::wstring> args;
};

// The recorder copied into `folder` as "Quorbit 테스트\quorbit-zip.exe"
// (a program path with a space and Hangul).
class Recorder {
 public:
  explicit Recorder(const TempFolder& folder);
  const std::wstring& Program() const { return program_; }
  // The records written so far, waiting up to `waitMs` for `count` of them.
  std::vector<LaunchRecord> WaitForRecords(std::size_t count, DWORD waitMs = 20000) const;
  void Clear() const;

 private:
  std::wstring program_;
  std::wstring records_;
};

// Closes the first "Quorbit Zip" message box that this process shows within
// `waitMs` and keeps its text; the box otherwise blocks the thread that
// opened it.
class MessageBoxCloser {
 public:
  explicit MessageBoxCloser(DWORD waitMs = 30000);
  ~MessageBoxCloser();
  // Waits for the watcher and returns the box's text (empty: no box).
  std::wstring Text();

 private:
  std::thread watcher_;
  std::wstring text_;
  std::atomic<bool> stop_{false};
};

// Reads the test-hook log (UTF-8 lines without their line feeds).
std::vector<std::wstring> LogLines(const std::wstring& path);

// One entry of a menu that QueryContextMenu filled.
struct MenuEntry {
  UINT id = 0;
  std::wstring text;
  bool separator = false;
  HBITMAP bitmap = nullptr;
};
std::vector<MenuEntry> MenuEntries(HMENU menu);

// One test's world: a temporary folder holding the recorder, which ExePath
// under HKCU names, and on request the test-hook log.
class Scenario {
 public:
  Scenario();
  ~Scenario();
  // Puts the marker beside the library and points QB_ZIP_DROPTEST_LOG at a
  // fresh log: starts and messages then become log lines.
  void UseHookLog();
  // Puts the marker beside the library and holds the Windows 11 snapshot's
  // clock at `milliseconds` (QB_ZIP_DROPTEST_CLOCK) until the next call or
  // the end of the scenario: a snapshot's age is then what the test says,
  // however long the test takes.
  void HoldClock(std::uint64_t milliseconds);
  std::vector<std::wstring> Log() const { return LogLines(logPath); }
  // Points QB_ZIP_DROPTEST_SELECTION at a fresh log (the marker too): every
  // selection read from a data object is written there.
  void UseSelectionLog();
  // The selections read since, in order, each path as it was read.
  std::vector<std::vector<std::wstring>> Selections() const;
  // A classic object initialised with the selection (asserting success).
  ComPtr<IShellExtInit> MenuObject(const std::vector<std::wstring>& paths) const;
  // The same object's IContextMenu.
  ComPtr<IContextMenu> ContextMenu(const std::vector<std::wstring>& paths) const;

  TempFolder folder;
  Recorder recorder{folder};
  ExePathValues exePath;
  HookVariables hooks;
  std::wstring logPath = folder / L"hook.log";
  std::wstring selectionLogPath = folder / L"selection.log";
};

// Drags the data object over a new drop target and drops it; the effect of
// DragEnter and of Drop.
struct DropOutcome {
  DWORD entered = 0xFFFF;
  DWORD dropped = 0xFFFF;
  HRESULT result = E_UNEXPECTED;
};
DropOutcome DropOn(IDataObject* data);

// The command line the desktop program is expected to get (paths that do
// not end in a backslash), and its SPAWN line in the test-hook log.
std::wstring ExpectedCommandLine(const std::wstring& program, const wchar_t* switchArg,
                                 const std::vector<std::wstring>& paths);
std::wstring ExpectedSpawn(const std::wstring& program, const wchar_t* switchArg,
                           const std::vector<std::wstring>& paths, const std::wstring& folder);

// The desktop-program switch of each menu verb (null: none).
const wchar_t* SwitchOfVerb(const std::wstring& verb);

}  // namespace shelltest
