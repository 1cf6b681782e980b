// The user's preferences: named values under HKCU "Software\Quorbit Zip".
// No cache: every read opens the key, reads one value and closes it; every
// write creates or opens it, writes one value and closes it. Defaults are
// never stored: each reader passes its own, and a value that is absent,
// unreadable or of the wrong kind reads as that default. Failures are not
// reported. While ProbeMode is set, writes and the reset do nothing.
// (The native build has no registry: the same rules over values held in
// this process.)
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qbzip {

inline constexpr const wchar_t* kSettingsKey = L"Software\\Quorbit Zip";

// Every value the program keeps there, in the order ResetSettings deletes them.
inline constexpr std::array<const wchar_t*, 22> SettingNames = {
    L"setEscQuit", L"setExMakeDir", L"setExReveal", L"setDefFmt",     L"setDefLevel", L"setDefTest",
    L"setDefEnc",  L"setWinPos",    L"setGrid",     L"setListPt",     L"setColSize",  L"setColType",
    L"setExConflict", L"setDefSplit", L"winX",      L"winY",          L"winW",        L"winH",
    L"winMax",     L"exRemember",   L"exMakeDir",   L"exDest"};

// The stored REG_DWORD, or `defaultValue`.
std::uint32_t ReadSettingDword(const wchar_t* name, std::uint32_t defaultValue);
// The stored REG_SZ of at most 511 characters (trailing zeros dropped), or
// `defaultValue`. An empty stored text reads as empty.
std::wstring ReadSettingString(const wchar_t* name, const std::wstring& defaultValue);
void WriteSettingDword(const wchar_t* name, std::uint32_t value);
void WriteSettingString(const wchar_t* name, const std::wstring& value);
// Deletes the 22 values; the key and any other value stay. Creates no key.
void ResetSettings();

// REG_SZ bytes as a read returns them: whole UTF-16 units (an odd last byte
// is dropped), trailing zero units removed.
std::wstring SettingTextFromBytes(const unsigned char* bytes, std::size_t size);

}  // namespace qbzip
