// Windows side of the catalogue's platform layer.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "catalogue/platform.h"

static_assert(sizeof(SRWLOCK) == sizeof(void*), "SRWLOCK is held in one pointer");
static_assert(sizeof(INIT_ONCE) == sizeof(void*), "INIT_ONCE is held in one pointer");

namespace {

PSRWLOCK Slim(void** storage) { return reinterpret_cast<PSRWLOCK>(storage); }

BOOL CALLBACK RunAction(PINIT_ONCE, PVOID action, PVOID*) {
  reinterpret_cast<void (*)()>(action)();
  return TRUE;
}

struct LocalFreeOnExit {
  HLOCAL memory;
  ~LocalFreeOnExit() {
    if (memory != nullptr) LocalFree(memory);
  }
};

struct RegistryKey {
  HKEY key = nullptr;
  ~RegistryKey() {
    if (key != nullptr) RegCloseKey(key);
  }
};

}  // namespace

void ReaderWriterLock::LockShared() { AcquireSRWLockShared(Slim(&slim_)); }
void ReaderWriterLock::UnlockShared() { ReleaseSRWLockShared(Slim(&slim_)); }
void ReaderWriterLock::LockExclusive() { AcquireSRWLockExclusive(Slim(&slim_)); }
void ReaderWriterLock::UnlockExclusive() { ReleaseSRWLockExclusive(Slim(&slim_)); }

void RunOnce(OnceFlag& flag, void (*action)()) {
  InitOnceExecuteOnce(reinterpret_cast<PINIT_ONCE>(&flag.once_), RunAction,
                      reinterpret_cast<PVOID>(action), nullptr);
}

std::string WideToUtf8(const wchar_t* text, std::size_t length) {
  // No WC_ERR_INVALID_CHARS: a lone surrogate becomes U+FFFD instead of failing.
  const int units = static_cast<int>(length);
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, units, out.data(), needed, nullptr, nullptr);
  return out;
}

std::wstring Utf8ToWide(const char* text, std::size_t length) {
  // No MB_ERR_INVALID_CHARS: invalid bytes become U+FFFD instead of failing.
  const int bytes = static_cast<int>(length);
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text, bytes, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, bytes, out.data(), needed);
  return out;
}

bool SplitCommandLine(const wchar_t* commandLine, std::vector<std::wstring>& arguments) {
  arguments.clear();
  if (commandLine == nullptr) return false;
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(commandLine, &count);
  if (split == nullptr) return false;
  LocalFreeOnExit release{reinterpret_cast<HLOCAL>(split)};
  for (int i = 0; i < count; ++i) arguments.emplace_back(split[i]);
  return true;
}

bool ReadProcessArguments(std::vector<std::wstring>& arguments) {
  // The command line the process started with (the host's, in a shell
  // extension), not what an entry function may have been handed.
  return SplitCommandLine(GetCommandLineW(), arguments);
}

std::wstring ReadLanguageEnvironment() {
  wchar_t value[32] = {};
  const DWORD length = GetEnvironmentVariableW(L"QB_LANG", value, 32);
  // 0: unset or empty; 32 or more: the size it would need, so it did not fit.
  if (length == 0 || length >= 32) return {};
  return std::wstring(value, length);
}

std::wstring ReadLanguageRegistry(const wchar_t* subKey) {
  RegistryKey opened;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, KEY_QUERY_VALUE, &opened.key) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t value[32] = {};
  DWORD type = 0;
  DWORD size = sizeof(value);
  if (RegQueryValueExW(opened.key, L"Lang", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return {};
  }
  // A stored value need not end in NUL; at most 31 units count.
  value[31] = L'\0';
  return std::wstring(value);
}

std::uint16_t ReadUserUiLanguage() { return GetUserDefaultUILanguage(); }

int PrintWideBounded(wchar_t* buffer, std::size_t size, const wchar_t* format, va_list args) {
  // msvcrt's own formatter: with __USE_MINGW_ANSI_STDIO (on in C++ mode)
  // vswprintf is mingw's, which reads %s as a narrow string, while every
  // caller passes wide ones. msvcrt returns -1 when the text is cut and the
  // size itself when only the terminator is missing.
  va_list copy;
  va_copy(copy, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const int written = _vsnwprintf(buffer, size, format, copy);
#pragma GCC diagnostic pop
  va_end(copy);
  return written;
}
