/*
 * Finds the desktop program, builds a command line for it and starts it on the given paths.
 * OpenFromDataObject turns a data object into paths for OpenInDesktopProgram, which picks the
 * program, decides between one window and one per archive, checks the length and calls
 * LaunchDesktopProgram. That either creates a process itself or hands program, arguments and
 * folder to Explorer through ShellExecuteViaDesktop. The launch does not check the length, so
 * FitsCommandLine has to be asked before it. With QB_ZIP_DROPTEST_LOG set, launches and messages
 * become log lines instead.
 */
#include "shellext/desktop_launch.h"

#include <exdisp.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

#include <algorithm>

#include "catalogue/translator.h"
#include "desktop/jobs/argument_quoting.h"
#include "desktop/jobs/win32_handles.h"
#include "shellext/com_support.h"
#include "shellext/menu_entries.h"
#include "shellext/selection_paths.h"
#include "shellext/test_hooks.h"

namespace qbshell {
namespace {

constexpr std::size_t kMaxWindowsForArchives = 15;

// A folder of that name does not count, nor does a path whose attributes cannot be read.
bool IsExistingFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A system string that is freed when it goes.
class SystemString {
 public:
  // The length is passed explicitly, so an empty text still gives a real, empty BSTR; null means
  // that memory ran out.
  explicit SystemString(const std::wstring& text) : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~SystemString() { SysFreeString(text_); }
  // Copying is barred because two owners would free the same BSTR twice.
  SystemString(const SystemString&) = delete;
  SystemString& operator=(const SystemString&) = delete;
  BSTR Get() const { return text_; }

 private:
  BSTR text_;
};

// The result of a step that hands out an object: its failure, else E_FAIL
// when the object is null.
template <class Interface>
HRESULT Reached(HRESULT hr, const ComPtr<Interface>& object) {
  // The object comes in by reference, so it is looked at only after the call that fills it has
  // returned, even when both stand in one argument list.
  if (FAILED(hr)) return hr;
  return object ? S_OK : E_FAIL;
}

// Follows the desktop window's objects down to its shell dispatch object.
HRESULT DesktopShellDispatch(ComPtr<IShellDispatch2>& shell) {
  ComPtr<IShellWindows> windows;
  // The window list lives in Explorer's process, hence the local server context. Every object
  // reached from it below belongs to Explorer too, which is why a program started through the last
  // one is started by Explorer.
  HRESULT hr = CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows, windows.PutVoid());
  if (FAILED(hr = Reached(hr, windows))) return hr;

  VARIANT location;
  VariantInit(&location);
  location.vt = VT_I4;
  location.lVal = CSIDL_DESKTOP;
  VARIANT root;
  VariantInit(&root);
  long window = 0;
  ComPtr<IDispatch> desktop;
  hr = windows->FindWindowSW(&location, &root, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, desktop.Put());
  // S_FALSE passes the FAILED test although no window was found, so anything but S_OK ends here,
  // with E_FAIL when there is no error code to hand on.
  if (hr != S_OK || !desktop) return FAILED(hr) ? hr : E_FAIL;

  ComPtr<IServiceProvider> provider;
  if (FAILED(hr = Reached(desktop->QueryInterface(IID_IServiceProvider, provider.PutVoid()), provider))) return hr;
  ComPtr<IShellBrowser> browser;
  if (FAILED(hr = Reached(provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.PutVoid()), browser)))
    return hr;
  ComPtr<IShellView> view;
  if (FAILED(hr = Reached(browser->QueryActiveShellView(view.Put()), view))) return hr;
  ComPtr<IDispatch> background;
  if (FAILED(hr = Reached(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.PutVoid()), background)))
    return hr;
  ComPtr<IShellFolderViewDual> folderView;
  if (FAILED(hr = Reached(background->QueryInterface(IID_IShellFolderViewDual, folderView.PutVoid()), folderView)))
    return hr;
  ComPtr<IDispatch> application;
  if (FAILED(hr = Reached(folderView->get_Application(application.Put()), application))) return hr;
  return Reached(application->QueryInterface(IID_IShellDispatch2, shell.PutVoid()), shell);
}

}  // namespace

std::wstring ReadRegistryString(HKEY root, const wchar_t* keyPath, const wchar_t* valueName) {
  qbzip::UniqueRegKey key;
  if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return {};
  wchar_t buffer[1024];  // 2048 bytes
  DWORD type = 0;
  DWORD bytes = sizeof buffer;
  // A value larger than the buffer makes this call fail, so it is reported as empty and never cut
  // short.
  if (RegQueryValueExW(key.get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS)
    return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
  // The registry does not promise a terminator, so the scan is bounded: at most 2046 bytes, which
  // is 1023 characters. The text ends at the first null or at that bound.
  std::size_t units = std::min<DWORD>(bytes, 2046) / sizeof(wchar_t);
  std::size_t length = 0;
  while (length < units && buffer[length] != L'\0') ++length;
  return std::wstring(buffer, length);
}

std::wstring FindDesktopProgram() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    std::wstring program = ReadRegistryString(root, L"Software\\QuorZip", L"ExePath");
    // A per-user entry that names a missing file does not end the search; the machine-wide entry
    // still gets its turn.
    if (!program.empty() && IsExistingFile(program)) return program;
  }
  return {};
}

std::wstring BuildCommandLine(const std::wstring& program, const wchar_t* switchArg,
                              const std::vector<std::wstring>& paths) {
  std::wstring line;
  qbzip::AppendQuotedArgument(line, program);
  // The switch is added unquoted, so it must be a single word without spaces. Null leaves it out
  // and the paths follow the program directly.
  if (switchArg != nullptr) {
    line += L' ';
    line += switchArg;
  }
  for (const std::wstring& path : paths) {
    line += L' ';
    qbzip::AppendQuotedArgument(line, path);
  }
  return line;
}

// The added 1 is the terminator: 32766 characters fit, 32767 do not.
bool FitsCommandLine(const std::wstring& commandLine) { return commandLine.size() + 1 <= kMaxCommandLine; }

std::wstring WorkingFolderOf(const std::vector<std::wstring>& paths) {
  if (paths.empty()) return {};
  std::size_t cut = paths[0].find_last_of(L"\\/");
  if (cut == std::wstring::npos) return {};
  // The separator is dropped: "C:\a\b.zip" gives "C:\a", and "D:\b.zip" gives "D:", which the next
  // step completes.
  std::wstring folder = paths[0].substr(0, cut);
  // "D:" alone would mean the current folder of drive D, not its root.
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
  return folder;
}

std::wstring ArgumentsAfterProgram(const std::wstring& commandLine) {
  if (commandLine.empty() || commandLine[0] != L'"') return commandLine;
  if (commandLine.size() < 2) return {};
  // The first quote after the opening one ends the program, which holds because a Windows path
  // cannot contain a quote. For "C:\q.exe" --mount "D:\x.iso", each path in quotes, the result is
  // --mount "D:\x.iso".
  std::size_t closing = commandLine.find(L'"', 1);
  if (closing == std::wstring::npos) return {};
  std::size_t start = commandLine.find_first_not_of(L' ', closing + 1);
  return start == std::wstring::npos ? std::wstring() : commandLine.substr(start);
}

HRESULT StartFailure(DWORD error) {
  // Without an error code the start still failed: never report it as S_OK.
  if (error == 0) return E_FAIL;
  // Same layout as HRESULT_FROM_WIN32: error 2 becomes 0x80070002, and error 206 (0xCE) becomes
  // 0x800700CE, the value of kCommandLineTooLong.
  return static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));
}

HRESULT LaunchDesktopProgram(const std::wstring& program, const std::wstring& commandLine,
                             const std::vector<std::wstring>& paths, LaunchRoute route) {
  std::wstring folder = WorkingFolderOf(paths);
  // Read before the route is chosen, so both routes are logged alike and nothing is started.
  std::wstring log = TestHookSetting(L"QB_ZIP_DROPTEST_LOG");
  if (!log.empty()) {
    AppendLogLine(log, L"SPAWN\t" + commandLine + L"\t" + folder);
    return S_OK;
  }
  if (route == LaunchRoute::DesktopShell) {
    // The shell takes program and arguments separately, so the quoted program in front has to come
    // off.
    HRESULT hr = ShellExecuteViaDesktop(program, ArgumentsAfterProgram(commandLine), folder);
    if (FAILED(hr))
      ShowMessage(Translate(L"이 메뉴에서 열지 못했습니다.\nShift + 우클릭 메뉴에서 다시 골라 주십시오."), MB_ICONWARNING);
    return hr;
  }
  // CreateProcessW may write into its command line, so it gets a terminated copy of its own.
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // The program is named separately, so Windows does not have to work it out from the command
  // line. A null folder lets the child inherit the current one.
  if (!CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &started))
    return StartFailure(GetLastError());
  // Nobody waits for the child.
  qbzip::UniqueHandle process(started.hProcess);
  qbzip::UniqueHandle thread(started.hThread);
  return S_OK;
}

HRESULT ShellExecuteViaDesktop(const std::wstring& program, const std::wstring& arguments,
                               const std::wstring& folder) {
  ComPtr<IShellDispatch2> shell;
  HRESULT hr = DesktopShellDispatch(shell);
  if (FAILED(hr)) return hr;

  // These four own the strings until the function returns; the variants below only borrow them.
  SystemString file(program), parameters(arguments), directory(folder), operation(L"open");
  if (file.Get() == nullptr || parameters.Get() == nullptr || directory.Get() == nullptr ||
      operation.Get() == nullptr)
    return E_OUTOFMEMORY;

  DWORD shellProcess = 0;
  if (HWND shellWindow = GetShellWindow(); shellWindow != nullptr) GetWindowThreadProcessId(shellWindow, &shellProcess);
  // Lets Explorer bring a window to the front, since it is Explorer that will start the program.
  // The result is ignored because the launch works without it.
  if (shellProcess != 0) AllowSetForegroundWindow(shellProcess);

  wchar_t methodName[] = L"ShellExecute";
  LPOLESTR names[] = {methodName};
  DISPID method = 0;
  hr = shell->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &method);
  if (FAILED(hr)) return hr;

  // Positional arguments go in reverse order.
  VARIANT arguments5[5];
  // These variants are never cleared: VariantClear would free strings that the SystemString
  // objects free as well.
  for (VARIANT& v : arguments5) VariantInit(&v);
  // Index 4 is the first parameter, the file; then come arguments, folder, verb and, at index 0,
  // the show state.
  arguments5[4].vt = VT_BSTR;
  arguments5[4].bstrVal = file.Get();
  arguments5[3].vt = VT_BSTR;
  arguments5[3].bstrVal = parameters.Get();
  arguments5[2].vt = VT_BSTR;
  arguments5[2].bstrVal = directory.Get();
  arguments5[1].vt = VT_BSTR;
  arguments5[1].bstrVal = operation.Get();
  arguments5[0].vt = VT_I4;
  arguments5[0].lVal = SW_SHOWNORMAL;
  DISPPARAMS call{arguments5, nullptr, 5, 0};
  VARIANT result;
  VariantInit(&result);
  hr = shell->Invoke(method, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &call, &result, nullptr, nullptr);
  VariantClear(&result);
  return hr;
}

void ShowMessage(const std::wstring& text, UINT iconFlags) {
  std::wstring log = TestHookSetting(L"QB_ZIP_DROPTEST_LOG");
  if (!log.empty()) {
    std::wstring line = text;
    // Line breaks become spaces so that one message stays one log line.
    std::replace(line.begin(), line.end(), L'\n', L' ');
    AppendLogLine(log, L"MSG\t" + line);
    return;
  }
  MessageBoxW(nullptr, text.c_str(), L"Quorbit Zip", iconFlags | MB_SETFOREGROUND);
}

HRESULT OpenInDesktopProgram(const std::vector<std::wstring>& paths) {
  if (paths.empty()) return E_INVALIDARG;
  std::wstring program = TestHookSetting(L"QB_ZIP_DROPTEST_EXE");
  // The test program counts only when it exists; otherwise the registered one is used.
  if (program.empty() || !IsExistingFile(program)) program = FindDesktopProgram();
  if (program.empty()) {
    ShowMessage(Translate(L"Quorbit Zip 실행 파일 경로를 찾을 수 없습니다. Quorbit Zip을 한 번 실행해 주세요."),
                MB_ICONWARNING);
    return E_FAIL;
  }

  // A single folder, missing file or other file type among the paths sends the whole set down the
  // one-window branch.
  bool allArchives = std::all_of(paths.begin(), paths.end(), [](const std::wstring& path) {
    return HasArchiveExtension(path) && IsExistingFile(path);
  });
  if (!allArchives) {
    std::wstring line = BuildCommandLine(program, nullptr, paths);
    if (!FitsCommandLine(line)) {
      ShowMessage(Translate(L"고르신 항목이 너무 많아 한 창에 담을 수 없습니다.\n위 폴더째 고르시거나, 몇 번에 나누어 골라 주십시오."),
                  MB_ICONWARNING);
      return kCommandLineTooLong;
    }
    return LaunchDesktopProgram(program, line, paths, LaunchRoute::NewProcess);
  }

  HRESULT result = S_OK;
  int tooLong = 0;
  std::size_t opened = std::min(paths.size(), kMaxWindowsForArchives);
  for (std::size_t i = 0; i < opened; ++i) {
    std::vector<std::wstring> one{paths[i]};
    std::wstring line = BuildCommandLine(program, nullptr, one);
    if (!FitsCommandLine(line)) {
      ++tooLong;
      // One overlong path does not stop the others. The code is kept for the return value, and the
      // user gets one message with the count after the loop.
      result = kCommandLineTooLong;
      continue;
    }
    HRESULT started = LaunchDesktopProgram(program, line, one, LaunchRoute::NewProcess);
    // Only failures are stored, so a later success does not hide an earlier one; of several
    // failures the last is returned.
    if (FAILED(started)) result = started;
  }
  if (tooLong > 0)
    ShowMessage(FormatTranslated(L"경로가 너무 길어 열지 못한 압축파일이 %d개 있습니다.", tooLong), MB_ICONWARNING);
  // With 20 archives the loop handles the first 15, and the message names 15, 20 and 15.
  if (paths.size() > kMaxWindowsForArchives) {
    int limit = static_cast<int>(kMaxWindowsForArchives);
    ShowMessage(FormatTranslated(L"압축파일은 한 번에 %d개까지 창으로 엽니다.\n고르신 %d개 가운데 앞의 %d개를 열었습니다. 나머지는 다시 골라 열어 주십시오.",
                                 limit, static_cast<int>(paths.size()), limit),
                MB_ICONINFORMATION);
  }
  return result;
}

HRESULT OpenFromDataObject(IDataObject* data) {
  return Guarded(E_FAIL, [&] {
    std::vector<std::wstring> paths;
    if (!PathsFromDataObject(data, paths)) return E_INVALIDARG;
    return OpenInDesktopProgram(paths);
  });
}

}  // namespace qbshell
