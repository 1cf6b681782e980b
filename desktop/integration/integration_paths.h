// Where the integration finds things: the running program, its folder, its
// key under Software\Classes\Applications, and the per-user data folders.
// Backslashes only: a forward slash is no separator here.
#pragma once

#include <string>

#include "desktop/jobs/full_path.h"

namespace qbzip {

// The full path of the running program, whole however long it is (a cut
// path would name another file); empty when the system cannot say.
std::wstring ProgramPath();

// The text before the last backslash; empty without one.
std::wstring DirectoryOf(const std::wstring& path);

// "Software\Classes\Applications\" + the program's file name (the text after
// the last backslash, the whole path without one).
inline constexpr wchar_t kApplicationsKeyPrefix[] = L"Software\\Classes\\Applications\\";
std::wstring ApplicationsKeyOf(const std::wstring& programPath);

// The user's roaming application-data folder + "\Quorbit Zip", created when
// missing; empty (and nothing created) when the system has no such folder.
std::wstring AppDataDir();

// The user's local (not roaming) application-data folder; empty when the
// system has none.
std::wstring LocalAppDataFolder();

// The system folder (GetSystemDirectoryW) and the system's Windows folder
// (not a per-user one): programs of the system are started by full path
// from there. Empty when the system cannot say.
std::wstring SystemFolder();
std::wstring WindowsFolder();

}  // namespace qbzip
