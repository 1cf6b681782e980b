// The integration's registry access: string reads under the user's or the
// machine's root, writes and deletions under the user's only (integration
// never writes machine-wide). Keys are opened in the native 64-bit view with
// the least access each call needs; nothing here throws, logs or shows a
// message: a failure is the result. Subkey paths are relative to the root;
// an empty value name means the key's default value.
#pragma once

#include <cstdint>
#include <string>

namespace qbzip {

// Outcome of a string read.
struct RegStringRead {
  // 0 read; 1 the key or the value does not exist; 2 any other failure (no
  // access, not a string type, data longer than 4096 bytes).
  std::int32_t status = 2;
  // Only when status is 0: the text, without trailing spaces, carriage
  // returns and line feeds, then without leading ones, and then without
  // trailing NULs (so blanks stored before a terminator stay). REG_EXPAND_SZ
  // comes back unexpanded.
  std::wstring value;
};

inline constexpr std::uint32_t kRegistryReadBufferBytes = 4096;

RegStringRead ReadUserRegString(const std::wstring& subkey, const std::wstring& valueName);
RegStringRead ReadMachineRegString(const std::wstring& subkey, const std::wstring& valueName);

// Create the user key when missing and set a REG_SZ (text and terminator) or
// a REG_DWORD; true when the value was set.
bool WriteUserRegString(const std::wstring& subkey, const std::wstring& valueName, const std::wstring& data);
bool WriteUserRegDword(const std::wstring& subkey, const std::wstring& valueName, std::uint32_t data);

// Deletes one value of an existing user key (a missing key is not created).
// Returns the platform error of opening the key, else of closing it; whether
// the value itself existed is not reported.
long DeleteUserRegValue(const std::wstring& subkey, const std::wstring& valueName);

// Deletes the user key with all its subkeys and values; a missing key is no
// error. True when nothing of it is left.
bool DeleteUserRegTree(const std::wstring& subkey);

}  // namespace qbzip
