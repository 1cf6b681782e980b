/*
 * Moves whole files in and out as raw bytes and builds the marker rules on top: the version test
 * reads the bytes, decodes them, trims the blanks and compares the result with the program's
 * version.
 */
#include "desktop/integration/integration_files.h"

#include <vector>

#include "desktop/jobs/disk_access.h"
#include "desktop/jobs/program_version.h"
#include "desktop/jobs/utf8.h"

namespace qbzip {

namespace {

constexpr std::size_t kReadChunkBytes = 65536;

bool IsTrimmed(wchar_t c) { return c == L' ' || c == L'\r' || c == L'\n'; }

}  // namespace

std::string ReadTextFile(const std::wstring& path) {
  std::string bytes;
  ReadOnlyFile file(path);
  if (!file.IsOpen()) return bytes;
  std::vector<char> chunk(kReadChunkBytes);
  // Set by each read; zero bytes mean the end of the file and stop the loop.
  std::size_t got = 0;
  while (file.Read(chunk.data(), chunk.size(), got) && got > 0) bytes.append(chunk.data(), got);
  return bytes;
}

bool WriteTextFile(const std::wstring& path, const std::string& bytes) { return ReplaceFileContents(path, bytes); }

void WriteTextFileIfSet(const std::wstring& path, const std::wstring& text) {
  if (path.empty() || text.empty()) return;
  WriteTextFile(path, ToUtf8(text));
}

std::wstring TrimLineBlanks(const std::wstring& text) {
  std::size_t end = text.size();
  while (end > 0 && IsTrimmed(text[end - 1])) --end;
  // Bounded by the trimmed end, so a text of blanks only gives an empty result.
  std::size_t begin = 0;
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  return text.substr(begin, end - begin);
}

bool IsCurrentVersionFile(const std::wstring& path) {
  return TrimLineBlanks(FromUtf8(ReadTextFile(path))) == FromUtf8(ProgramVersion());
}

}  // namespace qbzip
