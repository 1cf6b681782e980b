// Hands the Windows 11 context-menu command to the controller program that
// the installer names under HKLM Software\Quorbit\Zip\Win11Menu (read
// only): this program neither registers that command nor waits for it.
#pragma once

#include <string>

namespace qbzip {

inline constexpr wchar_t kWin11MenuKey[] = L"Software\\Quorbit\\Zip\\Win11Menu";

// Starts HKLM Software\Quorbit\Zip\Win11Menu "Ctl" with `ensure` and "Cfg"
// when both are set and Ctl is the full path of a file; never waits for it.
void EnsureWin11Menu();

// "\"<ctl>\" ensure \"<cfg>\"".
std::wstring Win11ControllerCommandLine(const std::wstring& controller, const std::wstring& configuration);

}  // namespace qbzip
