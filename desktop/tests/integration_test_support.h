// What the Explorer-integration tests share: they run in a Wine prefix of
// their own (real registry, files and processes; see the CMake lines below
// the test loop), and read back and plant registry values directly.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qbzip::testing {

// One stored value exactly as the registry holds it.
struct RawValue {
  // Stays false when the key or the value is missing, which sets that case apart from a stored
  // value of zero bytes.
  bool exists = false;
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
  // Drops every trailing NUL, so a test about the stored terminator must look at bytes instead. An
  // odd last byte is ignored: 7 bytes give 3 characters.
  std::wstring Text() const {
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
  }
};

// Asks for the size first, then for the data. An empty name reads the key's default value.
inline RawValue ReadRaw(HKEY root, const std::wstring& subkey, const std::wstring& name) {
  RawValue value;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return value;
  DWORD size = 0;
  const wchar_t* valueName = name.empty() ? nullptr : name.c_str();
  if (RegQueryValueExW(key, valueName, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
    value.bytes.resize(size);
    value.exists = RegQueryValueExW(key, valueName, nullptr, &value.type, value.bytes.data(), &size) == ERROR_SUCCESS;
    value.bytes.resize(size);
  }
  RegCloseKey(key);
  return value;
}

// Also false for a key that exists but can't be opened for reading.
inline bool KeyExists(HKEY root, const std::wstring& subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// ASSERT_EQ needs a void function, and its failure leaves only this helper, not the calling test.
inline void PlantString(HKEY root, const std::wstring& subkey, const std::wstring& name, const std::wstring& text,
                        DWORD type = REG_SZ) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size includes the terminator: 3 characters are stored as (3 + 1) * 2 = 8 bytes.
  RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

inline void DeleteTree(HKEY root, const std::wstring& subkey) { RegDeleteTreeW(root, subkey.c_str()); }

// Unset, empty and too long for the buffer all come back as an empty string.
inline std::wstring Environment(const wchar_t* name) {
  wchar_t value[32768];
  const DWORD length = GetEnvironmentVariableW(name, value, 32768);
  return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

inline std::wstring OwnPath() {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return std::wstring(buffer.data(), length);
}

// Cuts each character down to one char, so it suits ASCII text only.
inline std::string Ascii(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Without a backslash the whole path comes back unchanged.
inline std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

}  // namespace qbzip::testing
