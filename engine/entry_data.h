// Handing an entry's data to an archive writer. The writer takes no more than
// the size the entry's header declared and answers 0 once it is full, so every
// copy loop here ends on that answer instead of offering the rest forever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct archive;
struct archive_entry;
class ArchiveOutput;

// The writer entries go to, with the engine's output behind it when there is
// one: that output keeps write errors from the library (see
// archive_output.h), so the copy loops also stop on its Failed().
struct EntryWriter {
  archive* handle = nullptr;
  const ArchiveOutput* output = nullptr;  // null: only the library's answers count

  bool OutputFailed() const;
  // The output's failure message when it failed, else the library's error
  // text, else `fallback`.
  std::string ErrorText(const std::string& fallback = std::string()) const;
};

enum class FeedResult {
  Taken,   // all bytes were taken
  Full,    // the entry is complete; the rest was not taken
  Failed,  // the writer reported an error
};

// Offers `length` bytes until all are taken, the entry is full or it fails.
FeedResult FeedEntryData(const EntryWriter& writer, const char* data, std::size_t length);

// Copies a file on disk into the current entry of `writer`, whose header
// declared `declaredSize` bytes. A file that grew since its header was written
// is cut at the declared size; one that shrank is padded with zero bytes when
// `padShort` (containers that record the size up front). Either case is
// reported with a "[warn] " line naming `name`. False with `message` set on a
// read or write error.
bool CopyFileData(const EntryWriter& writer, std::FILE* file, std::int64_t declaredSize, bool padShort,
                  const std::string& name, char* buffer, std::size_t bufferSize, std::string& message);

enum class CopyStatus { Ok, ReadFailed, WriteFailed, SizeMismatch };

// Copies the current entry of `reader` into the current entry of `writer`.
// Data that runs past the size the entry declares, or stops short of it, marks
// a damaged or crafted archive: the copy stops with SizeMismatch instead of
// storing something other than what the header says. Entries without a stated
// size are copied as they come.
CopyStatus CopyArchiveData(archive* reader, const EntryWriter& writer, archive_entry* entry, char* buffer,
                           std::size_t bufferSize);
