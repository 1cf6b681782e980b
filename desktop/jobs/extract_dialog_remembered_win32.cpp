// The extract dialog's remembered choices under the settings key: whether
// to remember, the make-folder option and the folder ("exRemember",
// "exMakeDir", "exDest"), read straight from the registry when the dialog
// opens and written only by 풀기.
#include "desktop/jobs/extract_dialog_state.h"

#include <cwchar>
#include <string>

#include "desktop/jobs/settings_store.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip::extract_dialog {

namespace {

// A number of any type in at most four bytes; false when it cannot be read.
bool QueryNumber(HKEY key, const wchar_t* name, DWORD& number) {
  number = 0;
  DWORD size = sizeof number;
  return RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size) == ERROR_SUCCESS;
}

}  // namespace

Remembered ReadRemembered() {
  Remembered r;
  UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return r;
  DWORD number = 0;
  if (QueryNumber(key.get(), L"exRemember", number)) {
    r.present = true;
    r.remember = number != 0;
  }
  if (QueryNumber(key.get(), L"exMakeDir", number)) r.makeFolder = number != 0;
  wchar_t folder[520] = {};
  DWORD size = sizeof folder;
  if (RegQueryValueExW(key.get(), L"exDest", nullptr, nullptr, reinterpret_cast<BYTE*>(folder), &size) ==
      ERROR_SUCCESS) {
    r.folder.assign(folder, wcsnlen(folder, 520));
  }
  return r;
}

void WriteRemembered(bool remember, bool makeFolder, const std::wstring& folder) {
  UniqueRegKey key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                      key.put(), nullptr) != ERROR_SUCCESS) {
    return;
  }
  const DWORD rememberValue = remember ? 1 : 0;
  RegSetValueExW(key.get(), L"exRemember", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&rememberValue),
                 sizeof rememberValue);
  if (remember) {
    const DWORD makeFolderValue = makeFolder ? 1 : 0;
    RegSetValueExW(key.get(), L"exMakeDir", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&makeFolderValue),
                   sizeof makeFolderValue);
    RegSetValueExW(key.get(), L"exDest", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  } else {
    RegDeleteValueW(key.get(), L"exMakeDir");
    RegDeleteValueW(key.get(), L"exDest");
  }
}

}  // namespace qbzip::extract_dialog
