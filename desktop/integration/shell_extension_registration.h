// Keeps Explorer's classic context menu working for the current user without
// administrator rights: defers to the installer's machine-wide registration
// when it serves this program, else copies resources\quorbit-shellext.dll
// to a per-user, versioned file, verifies the copy and registers it under
// HKCU. Both ways record the program's path in Software\QuorZip ExePath
// (the shell extension starts the program from there), clear handler keys
// of the older generation and compare the marker's stamp with this build's.
// Also the drop target of the program's "open" verb, which needs the class
// to load in process. Every failure is silent.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "desktop/integration/shell_ext_state.h"

namespace qbzip {

// The class of the classic menu served by quorbit-shellext.
inline constexpr wchar_t kShellMenuClsid[] = L"{6C1D4E2B-8A37-4F19-B2C5-39E07A1D5F84}";
inline constexpr wchar_t kShellMenuDisplayName[] = L"Quorbit Zip Shell Menu";
// This build's stamp in the marker; a build that registers differently
// gets another one, so the next start restarts Explorer's menu.
inline constexpr wchar_t kShellExtStamp[] = L"4f1c9a27d03e6b58";
inline constexpr wchar_t kShellExtMarkerName[] = L".shellext-active";

ShellExtState EnsureShellExtension();

// True when resources\quorbit-shellext.dll beside the program is a file.
bool HasShellExtDll();
// The DLL of a machine-wide registration that serves `programPath` (class,
// "*" handler and ExePath all match, the DLL exists), else empty.
std::wstring IsShellExtRegistered(const std::wstring& programPath);
// Sets or removes the per-user DropTarget of the program's "open" verb:
// `perUser` when the per-user registration serves, false when a
// machine-wide one does.
void RegisterOpenDropTarget(const std::wstring& programPath, bool perUser);
// True when the class can be created in process with IDropTarget (this
// loads the registered DLL into this process).
bool TestDropTargetObject();
// SHA-1 of the whole file as 40 lower-case hex digits; empty for an empty
// or unreadable file.
std::wstring FileSha1Hex(const std::wstring& path);

// The registration pass with its registry writes replaceable: tests refuse
// some to see them listed in missingValues. EnsureShellExtension passes
// WriteUserRegString.
using RegistrationWriter =
    std::function<bool(const std::wstring& subkey, const std::wstring& valueName, const std::wstring& data)>;
ShellExtState EnsureShellExtensionWith(const RegistrationWriter& write);

}  // namespace qbzip
