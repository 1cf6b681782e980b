#include "engine/verify.h"

#include "catalogue/translator.h"
#include "engine/entry_names.h"
#include "engine/open_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>

namespace {

constexpr std::size_t kReadBufferSize = 256 * 1024;

std::string ErrorText(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "";
}

// Opens what was just written with the reader set-up every reader of the
// engine uses (no raw format: what we wrote is always an archive), with the
// password it was written with so encrypted output reads back.
bool ReopenWritten(const std::string& path, const std::string& password, ArchiveReader& reader,
                   std::string& message) {
  reader = NewArchiveReader();
  if (!password.empty()) archive_read_add_passphrase(reader.get(), password.c_str());
  std::string error;
  if (OpenArchivePieces(reader, {path}, error)) return true;
  message = FormatTranslatedUtf8("만든 파일을 다시 열지 못했습니다: %s", error.c_str());
  return false;
}

std::string CountMismatch(std::size_t found, std::size_t expected) {
  return FormatTranslatedUtf8("만든 파일의 항목이 예상과 다릅니다(%s개 · 예상 %s개) — 원본을 그대로 둡니다.",
                              std::to_string(found).c_str(), std::to_string(expected).c_str());
}

}  // namespace

bool VerifyArchive(const std::string& path, std::vector<std::string> expected, std::string& message,
                   bool byName, const std::string& password) {
  ArchiveReader reader;
  if (!ReopenWritten(path, password, reader, message)) return false;

  std::unique_ptr<char[]> buffer(new char[kReadBufferSize]);
  std::vector<std::string> found;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      message = FormatTranslatedUtf8("만든 파일이 손상되었습니다: %s", ErrorText(reader.get()).c_str());
      return false;
    }
    found.push_back(byName ? NormalizeEntryName(EntryNameUtf8(entry)) : EntryFingerprint(entry));
    for (;;) {
      const la_ssize_t got = archive_read_data(reader.get(), buffer.get(), kReadBufferSize);
      if (got == 0) break;
      if (got < 0) {
        message = FormatTranslatedUtf8("만든 파일이 손상되었습니다: %s", ErrorText(reader.get()).c_str());
        return false;
      }
    }
  }
  reader.Reset();

  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  if (found != expected) {
    message = CountMismatch(found.size(), expected.size());
    return false;
  }
  return true;
}

bool VerifyNamesPresent(const std::string& path, const std::set<std::string>& expected, std::string& message) {
  ArchiveReader reader;
  if (!ReopenWritten(path, "", reader, message)) return false;
  std::size_t present = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      message = FormatTranslatedUtf8("만든 파일이 손상되었습니다: %s", ErrorText(reader.get()).c_str());
      return false;
    }
    if (expected.count(NormalizeEntryName(EntryNameUtf8(entry)))) ++present;
  }
  reader.Reset();
  if (present != expected.size()) {
    message = CountMismatch(present, expected.size());
    return false;
  }
  return true;
}
