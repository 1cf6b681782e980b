/*
 * Moves entry data into an archive writer block by block, from a disk file or from another
 * archive's reader. Both copy loops pass their blocks to FeedEntryData and branch on its answer.
 * They treat a size disagreement differently: a disk file that changed gives a warning and the
 * copy succeeds, while a sized archive entry ends in SizeMismatch.
 */
#include "engine/entry_data.h"

#include "catalogue/translator.h"
#include "engine/archive_output.h"
#include "engine/events.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>

bool EntryWriter::OutputFailed() const { return output != nullptr && output->Failed(); }

std::string EntryWriter::ErrorText(const std::string& fallback) const {
  // The output is asked first, since the library may hold no text for an error it was not told
  // about.
  if (OutputFailed()) return output->FailureMessage();
  const char* text = handle ? archive_error_string(handle) : nullptr;
  return text && *text ? std::string(text) : fallback;
}

FeedResult FeedEntryData(const EntryWriter& writer, const char* data, std::size_t length) {
  while (length > 0) {
    const la_ssize_t taken = archive_write_data(writer.handle, data, length);
    // The output is checked even after a positive count, because the library can report bytes as
    // taken although writing them failed.
    if (taken < 0 || writer.OutputFailed()) return FeedResult::Failed;
    if (taken == 0) return FeedResult::Full;
    data += taken;
    length -= static_cast<std::size_t>(taken);
  }
  return FeedResult::Taken;
}

bool CopyFileData(const EntryWriter& writer, std::FILE* file, std::int64_t declaredSize, bool padShort,
                  const std::string& name, char* buffer, std::size_t bufferSize, std::string& message) {
  std::int64_t copied = 0;
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, bufferSize, file);
    if (got == 0) break;
    const FeedResult fed = FeedEntryData(writer, buffer, got);
    if (fed == FeedResult::Failed) {
      message = writer.ErrorText(TranslateUtf8("쓰기 실패"));
      return false;
    }
    // With 100 bytes declared and 64-byte blocks, the second block has 36 bytes taken, and the
    // next offer gets 0.
    if (fed == FeedResult::Full) {
      EmitWarning(FormatTranslatedUtf8("추가하는 동안 파일이 커졌습니다 — 처음 크기까지만 담았습니다: %s", name.c_str()));
      return true;
    }
    copied += static_cast<std::int64_t>(got);
  }
  // fread gives 0 both at the end and on an error; only a clean end may go on to padding.
  if (std::ferror(file)) {
    message = FormatTranslatedUtf8("읽기 오류(원본 손상?): %s", name.c_str());
    return false;
  }
  if (copied < declaredSize) {
    EmitWarning(FormatTranslatedUtf8("추가하는 동안 파일이 줄었습니다 — 모자란 만큼 0 으로 채웠습니다: %s", name.c_str()));
    if (padShort) {
      // The buffer still holds file bytes, so it is cleared before serving as padding: 70 of 200
      // bytes copied leaves chunks of 64, 64 and 2.
      std::memset(buffer, 0, bufferSize);
      while (copied < declaredSize) {
        const auto chunk = static_cast<std::size_t>(
            std::min<std::int64_t>(declaredSize - copied, static_cast<std::int64_t>(bufferSize)));
        const FeedResult fed = FeedEntryData(writer, buffer, chunk);
        if (fed == FeedResult::Failed) {
          message = writer.ErrorText(TranslateUtf8("쓰기 실패"));
          return false;
        }
        if (fed == FeedResult::Full) break;
        copied += static_cast<std::int64_t>(chunk);
      }
    }
  }
  return true;
}

CopyStatus CopyArchiveData(archive* reader, const EntryWriter& writer, archive_entry* entry, char* buffer,
                           std::size_t bufferSize) {
  const bool sized = archive_entry_size_is_set(entry) && archive_entry_filetype(entry) == AE_IFREG &&
                     archive_entry_hardlink(entry) == nullptr;
  const std::int64_t declared = sized ? archive_entry_size(entry) : -1;
  std::int64_t copied = 0;
  for (;;) {
    const la_ssize_t got = archive_read_data(reader, buffer, bufferSize);
    if (got == 0) break;
    if (got < 0) return CopyStatus::ReadFailed;
    copied += got;
    // Tested before feeding, so the block that crosses the declared size is not written at all.
    if (sized && copied > declared) return CopyStatus::SizeMismatch;
    const FeedResult fed = FeedEntryData(writer, buffer, static_cast<std::size_t>(got));
    if (fed == FeedResult::Failed) return CopyStatus::WriteFailed;
    if (fed == FeedResult::Full) {
      // A sized entry whose writer is full early disagrees with its own
      // header: never drop data silently. Entries without a stated size (links
      // whose data the writer does not store) just end here.
      if (sized) return CopyStatus::SizeMismatch;
      // The rest of this entry's data is passed over, leaving the reader ready for its next
      // header.
      archive_read_data_skip(reader);
      return CopyStatus::Ok;
    }
  }
  if (sized && copied != declared) return CopyStatus::SizeMismatch;
  return CopyStatus::Ok;
}
