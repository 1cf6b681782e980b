// The catalogue's thin platform layer: one Windows side (platform_windows.cpp)
// and one POSIX side (platform_posix.cpp) behind the same declarations.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <mutex>
#include <shared_mutex>
#endif

// Slim reader/writer lock, not recursive.
class ReaderWriterLock {
 public:
  ReaderWriterLock() = default;
  ReaderWriterLock(const ReaderWriterLock&) = delete;
  ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;
  void LockShared();
  void UnlockShared();
  void LockExclusive();
  void UnlockExclusive();

 private:
#if defined(_WIN32)
  void* slim_ = nullptr;  // an SRWLOCK: one pointer wide, initialised to zero
#else
  std::shared_mutex mutex_;
#endif
};

class SharedHold {
 public:
  explicit SharedHold(ReaderWriterLock& lock) : lock_(lock) { lock_.LockShared(); }
  ~SharedHold() { lock_.UnlockShared(); }
  SharedHold(const SharedHold&) = delete;
  SharedHold& operator=(const SharedHold&) = delete;

 private:
  ReaderWriterLock& lock_;
};

class ExclusiveHold {
 public:
  explicit ExclusiveHold(ReaderWriterLock& lock) : lock_(lock) { lock_.LockExclusive(); }
  ~ExclusiveHold() { lock_.UnlockExclusive(); }
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;

 private:
  ReaderWriterLock& lock_;
};

// One-time initialisation: `action` runs exactly once per flag; callers that
// arrive meanwhile wait until it has finished.
class OnceFlag {
 public:
  OnceFlag() = default;
  OnceFlag(const OnceFlag&) = delete;
  OnceFlag& operator=(const OnceFlag&) = delete;

 private:
  friend void RunOnce(OnceFlag& flag, void (*action)());
#if defined(_WIN32)
  void* once_ = nullptr;  // an INIT_ONCE: one pointer wide, initialised to zero
#else
  std::once_flag once_;
#endif
};
void RunOnce(OnceFlag& flag, void (*action)());

// Sources of the language choice, each read on its own so that tests can
// reach the real system calls.
// The process command line as the process started with it, split into
// arguments (program name first); false when it cannot be read or split.
bool ReadProcessArguments(std::vector<std::wstring>& arguments);
// QB_LANG read into a 32-unit buffer: empty when unset, empty or too long.
std::wstring ReadLanguageEnvironment();
// The Lang value under HKCU `subKey`: only a REG_SZ of at most 64 bytes, cut
// to 31 units. Always empty where there is no registry.
std::wstring ReadLanguageRegistry(const wchar_t* subKey);
// The user's UI LANGID; 0 when there is none.
std::uint16_t ReadUserUiLanguage();
#if defined(_WIN32)
// Splits a command line by the standard Windows rules (CommandLineToArgvW).
bool SplitCommandLine(const wchar_t* commandLine, std::vector<std::wstring>& arguments);
#else
// The LANGID a POSIX locale name stands for ("de_DE.UTF-8" -> 0x0407); 0 for
// "C", "POSIX" and languages without one.
std::uint16_t LangIdOfLocale(const char* locale);
#endif

// Bounded wide print where %s and %ls both take wide strings and %c a
// wchar_t. Returns what the platform's formatter returns; the text fits only
// when the result is >= 0 and < size.
int PrintWideBounded(wchar_t* buffer, std::size_t size, const wchar_t* format, va_list args);

std::string WideToUtf8(const wchar_t* text, std::size_t length);
std::wstring Utf8ToWide(const char* text, std::size_t length);
