/*
 * Implements the registry calls as thin wrappers over two helpers, one for reading and one for
 * writing, with deletions going straight to the system. The root is a parameter only of the
 * reading helper; the writing one names the current user's root itself, which keeps writes out of
 * the machine's. Each call opens its own key and shares no state with the others.
 */
#include "desktop/integration/registry_values.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "desktop/integration/integration_files.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {

namespace {

const wchar_t* NameOrDefault(const std::wstring& valueName) {
  return valueName.empty() ? nullptr : valueName.c_str();
}

// The status starts at 2 and changes only on a missing key or value (1) or a complete read (0), so
// each early return reports the right outcome without setting it.
RegStringRead ReadRegString(HKEY root, const std::wstring& subkey, const std::wstring& valueName) {
  RegStringRead read;
  UniqueRegKey key;
  const LSTATUS opened = RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE, key.put());
  if (opened != ERROR_SUCCESS) {
    if (opened == ERROR_FILE_NOT_FOUND) read.status = 1;
    return read;
  }
  std::vector<BYTE> buffer(kRegistryReadBufferBytes);
  DWORD type = 0;
  // Holds the buffer's capacity going in and the number of stored bytes coming out.
  DWORD size = static_cast<DWORD>(buffer.size());
  const LSTATUS queried = RegQueryValueExW(key.get(), NameOrDefault(valueName), nullptr, &type, buffer.data(), &size);
  key.reset();
  if (queried == ERROR_FILE_NOT_FOUND) {
    read.status = 1;
    return read;
  }
  // Data larger than the buffer arrives here as an error too, so a text is never returned cut.
  if (queried != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return read;
  // The division rounds down, so an odd last byte is dropped: 7 bytes give 3 characters.
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), buffer.data(), text.size() * sizeof(wchar_t));
  text = TrimLineBlanks(text);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  read.status = 0;
  read.value = std::move(text);
  return read;
}

// The caller's size is stored as given, so it must count bytes and, for a string, include the
// terminator.
bool WriteUserValue(const std::wstring& subkey, const std::wstring& valueName, DWORD type, const void* data,
                    DWORD size) {
  UniqueRegKey key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                      key.put(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  return RegSetValueExW(key.get(), NameOrDefault(valueName), 0, type, static_cast<const BYTE*>(data), size) ==
         ERROR_SUCCESS;
}

}  // namespace

RegStringRead ReadUserRegString(const std::wstring& subkey, const std::wstring& valueName) {
  return ReadRegString(HKEY_CURRENT_USER, subkey, valueName);
}

RegStringRead ReadMachineRegString(const std::wstring& subkey, const std::wstring& valueName) {
  return ReadRegString(HKEY_LOCAL_MACHINE, subkey, valueName);
}

bool WriteUserRegString(const std::wstring& subkey, const std::wstring& valueName, const std::wstring& data) {
  // One character more than the text for the terminator: "ab" is stored as 6 bytes.
  return WriteUserValue(subkey, valueName, REG_SZ, data.c_str(),
                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

bool WriteUserRegDword(const std::wstring& subkey, const std::wstring& valueName, std::uint32_t data) {
  const DWORD value = data;
  return WriteUserValue(subkey, valueName, REG_DWORD, &value, sizeof(value));
}

long DeleteUserRegValue(const std::wstring& subkey, const std::wstring& valueName) {
  // A raw key on purpose: the close result is this call's result.
  HKEY key = nullptr;
  const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_SET_VALUE, &key);
  if (opened != ERROR_SUCCESS) return opened;
  // The result is dropped, so deleting a value that does not exist counts as success when the key
  // closes properly.
  RegDeleteValueW(key, NameOrDefault(valueName));
  return RegCloseKey(key);
}

bool DeleteUserRegTree(const std::wstring& subkey) {
  if (subkey.empty()) return false;  // never the whole user root
  const LSTATUS deleted = RegDeleteTreeW(HKEY_CURRENT_USER, subkey.c_str());
  // A key that was already missing meets the goal as well, so the call can be repeated.
  return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

}  // namespace qbzip
