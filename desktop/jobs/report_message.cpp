/*
 * Sends a failure report to one of two places: a UTF-8 line on standard error or a message box. On
 * Windows NoUiMode picks between them at each call; the other build has only the line. Both stream
 * writers go through one helper, which passes the bytes on as they are.
 */
#include "desktop/jobs/report_message.h"

#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/utf8.h"

#if defined(_WIN32)
#include <windows.h>

#include "desktop/jobs/message_box.h"
#else
#include <cstdio>
#endif

namespace qbzip {

namespace {

#if defined(_WIN32)
void WriteStandardStream(DWORD which, const std::string& bytes) {
  HANDLE stream = GetStdHandle(which);
  // GetStdHandle gives null when the process was started without standard streams, as a windowed
  // program often is; the bytes are then dropped without an error.
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE || bytes.empty()) return;
  DWORD written = 0;
  WriteFile(stream, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}
#else
void WriteStandardStream(std::FILE* stream, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  // Flushed at once, so the line does not wait in the buffer if the process ends early.
  std::fflush(stream);
}
#endif

}  // namespace

std::string NoUiMessageLine(const std::wstring& caption, const std::wstring& text) {
  return "[" + ToUtf8(caption) + "] " + ToUtf8(text) + "\n";
}

#if defined(_WIN32)

void WriteStandardOutput(const std::string& bytes) { WriteStandardStream(STD_OUTPUT_HANDLE, bytes); }
void WriteStandardError(const std::string& bytes) { WriteStandardStream(STD_ERROR_HANDLE, bytes); }

void ReportMessage(const std::wstring& caption, const std::wstring& text, unsigned int flags) {
  if (NoUiMode) {
    WriteStandardError(NoUiMessageLine(caption, text));
    return;
  }
  ShowMessageBox(nullptr, text, caption, flags | MB_SETFOREGROUND);
}

#else

void WriteStandardOutput(const std::string& bytes) { WriteStandardStream(stdout, bytes); }
void WriteStandardError(const std::string& bytes) { WriteStandardStream(stderr, bytes); }

// No message boxes on the native build: the line goes to standard error.
void ReportMessage(const std::wstring& caption, const std::wstring& text, unsigned int) {
  WriteStandardError(NoUiMessageLine(caption, text));
}

#endif

}  // namespace qbzip
