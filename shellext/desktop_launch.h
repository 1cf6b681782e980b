// Starting quorbit-zip: where it is (registry value ExePath), its command
// line, the two start routes (a new process for the classic menu and the
// drop target, Explorer's desktop window for the Windows 11 command), the
// opening of dropped files, and the message boxes. Nothing is cached: the
// registry, the marker and the environment are read at every start.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <string>
#include <vector>

namespace qbshell {

constexpr HRESULT kCommandLineTooLong = static_cast<HRESULT>(0x800700CE);  // ERROR_FILENAME_EXCED_RANGE
constexpr std::size_t kMaxCommandLine = 32767;                                // terminator included

enum class LaunchRoute { NewProcess, DesktopShell };

// REG_SZ or REG_EXPAND_SZ (unexpanded) of at most 2046 bytes; empty on any failure.
std::wstring ReadRegistryString(HKEY root, const wchar_t* keyPath, const wchar_t* valueName);

// ExePath under HKCU, then HKLM, Software\QuorZip, when it names an existing
// file; empty otherwise.
std::wstring FindDesktopProgram();

// "program" [switch] "path"..., each quoted by the Windows command-line
// rules, so that every path arrives as exactly one argument: one ending in
// "\" (a drive root) or holding a double quote included.
std::wstring BuildCommandLine(const std::wstring& program, const wchar_t* switchArg,
                              const std::vector<std::wstring>& paths);
bool FitsCommandLine(const std::wstring& commandLine);

// The folder the program starts in: the first path's folder ("D:\" for a
// file at the root of D:), empty when there is none.
std::wstring WorkingFolderOf(const std::vector<std::wstring>& paths);

// The command line without the quoted program in front.
std::wstring ArgumentsAfterProgram(const std::wstring& commandLine);

// The HRESULT of a failed CreateProcessW with this GetLastError code.
HRESULT StartFailure(DWORD error);

HRESULT LaunchDesktopProgram(const std::wstring& program, const std::wstring& commandLine,
                             const std::vector<std::wstring>& paths, LaunchRoute route);
HRESULT ShellExecuteViaDesktop(const std::wstring& program, const std::wstring& arguments,
                               const std::wstring& folder);

// A box captioned "Quorbit Zip" (or a MSG line of the test log).
void ShowMessage(const std::wstring& text, UINT iconFlags);

// Opens what was dropped on or opened with the program: archives each in a
// window of their own (at most 15), anything else in one window.
HRESULT OpenInDesktopProgram(const std::vector<std::wstring>& paths);
HRESULT OpenFromDataObject(IDataObject* data);

}  // namespace qbshell
