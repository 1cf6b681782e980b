/*
 * Reads and writes named settings through one of two back ends picked at compile time: the
 * per-user registry on Windows, a map in memory elsewhere. Both define the same five functions, so
 * callers never see which one they have. Reads check the stored kind and fall back to the caller's
 * default; writes and the reset test ProbeMode first, before touching the store. Nothing is kept
 * between calls except the map, which lasts as long as the process.
 */
#include "desktop/jobs/settings_store.h"

#include <cstring>

#include "desktop/jobs/process_mode.h"

#if defined(_WIN32)
#include <windows.h>

#include "desktop/jobs/win32_handles.h"
#else
#include <map>
#endif

namespace qbzip {

namespace {

// A text read takes at most this many bytes: 511 characters and the terminator.
constexpr std::size_t kTextReadBytes = 1024;

}  // namespace

std::wstring SettingTextFromBytes(const unsigned char* bytes, std::size_t size) {
  std::wstring text(size / 2, L'\0');
  // Joins bytes low first, so 41 00 42 00 00 00 gives three units, and the loop below trims them
  // to "AB". Five bytes would give two units.
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<wchar_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

#if defined(_WIN32)

namespace {

UniqueRegKey OpenSettingsKey(REGSAM access) {
  UniqueRegKey key;
  // A failed open leaves the handle empty, which is what callers test before using it.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, access, key.put()) != ERROR_SUCCESS) key.reset();
  return key;
}

UniqueRegKey CreateSettingsKey() {
  UniqueRegKey key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                      key.put(), nullptr) != ERROR_SUCCESS)
    key.reset();
  return key;
}

}  // namespace

std::uint32_t ReadSettingDword(const wchar_t* name, std::uint32_t defaultValue) {
  UniqueRegKey key = OpenSettingsKey(KEY_READ);
  if (!key) return defaultValue;
  DWORD value = 0;
  DWORD type = 0;
  // In: the room available, four bytes. A longer value makes the query fail, so it reads as the
  // default.
  DWORD size = sizeof value;
  const LSTATUS status =
      RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  // The type check matters because a short text of up to four bytes would also be read
  // successfully.
  return status == ERROR_SUCCESS && type == REG_DWORD ? value : defaultValue;
}

std::wstring ReadSettingString(const wchar_t* name, const std::wstring& defaultValue) {
  UniqueRegKey key = OpenSettingsKey(KEY_READ);
  if (!key) return defaultValue;
  unsigned char buffer[kTextReadBytes] = {};
  DWORD type = 0;
  DWORD size = sizeof buffer;
  const LSTATUS status = RegQueryValueExW(key.get(), name, nullptr, &type, buffer, &size);
  if (status != ERROR_SUCCESS || type != REG_SZ) return defaultValue;
  return SettingTextFromBytes(buffer, size);
}

void WriteSettingDword(const wchar_t* name, std::uint32_t value) {
  if (ProbeMode) return;
  UniqueRegKey key = CreateSettingsKey();
  if (!key) return;
  const DWORD stored = value;
  RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stored), sizeof stored);
}

void WriteSettingString(const wchar_t* name, const std::wstring& value) {
  if (ProbeMode) return;
  UniqueRegKey key = CreateSettingsKey();
  if (!key) return;
  // The size is in bytes and counts the terminator: "zip" is stored as 8 bytes.
  RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void ResetSettings() {
  if (ProbeMode) return;
  // Opens rather than creates, so a reset with no key present ends here.
  UniqueRegKey key = OpenSettingsKey(KEY_WRITE);
  if (!key) return;
  // Results are ignored, so a value that is already absent doesn't stop the rest.
  for (const wchar_t* name : SettingNames) RegDeleteValueW(key.get(), name);
}

#else

namespace {

// isText plays the part of the registry type and decides which of the other two fields counts.
struct StoredValue {
  bool isText = false;
  std::uint32_t number = 0;
  std::wstring text;
};

std::map<std::wstring, StoredValue>& Values() {
  static std::map<std::wstring, StoredValue> values;
  return values;
}

}  // namespace

std::uint32_t ReadSettingDword(const wchar_t* name, std::uint32_t defaultValue) {
  auto found = Values().find(name);
  return found == Values().end() || found->second.isText ? defaultValue : found->second.number;
}

std::wstring ReadSettingString(const wchar_t* name, const std::wstring& defaultValue) {
  auto found = Values().find(name);
  // Applies the registry read's buffer limit: 511 characters need 1024 bytes and pass, 512 need
  // 1026 and read as the default.
  if (found == Values().end() || !found->second.isText || (found->second.text.size() + 1) * 2 > kTextReadBytes)
    return defaultValue;
  return found->second.text;
}

void WriteSettingDword(const wchar_t* name, std::uint32_t value) {
  if (ProbeMode) return;
  // Replaces the whole entry, so a name that held text becomes a number.
  Values()[name] = StoredValue{false, value, {}};
}

void WriteSettingString(const wchar_t* name, const std::wstring& value) {
  if (ProbeMode) return;
  Values()[name] = StoredValue{true, 0, value};
}

void ResetSettings() {
  if (ProbeMode) return;
  for (const wchar_t* name : SettingNames) Values().erase(name);
}

#endif

}  // namespace qbzip
