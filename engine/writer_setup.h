// Turns a --format key and the request's compression and encryption choices
// into one configured archive-library write handle.
#pragma once

#include <cstdint>
#include <string>

struct archive;
struct archive_entry;

// What the writer set-up reads from a request. Add passes the user's
// choices; delete and rename pass the key of the archive being rewritten with
// no password and the default level.
struct WriterSettings {
  std::string Format = "zip";
  std::string Password;
  std::string ZipEncryption = "aes256";
  std::int32_t Level = -1;    // below 0: the format's default
  std::int32_t Threads = -1;  // below 1: the processor count
};

// Configures a fresh, unopened write handle. False with `message` set on an
// error; refused options that only cost a setting are warnings on stderr.
bool ConfigureWriter(archive* writer, const WriterSettings& settings, std::string& message);

// The single-file keys: one compressed stream, no container.
bool IsSingleFileKey(const std::string& key);

// The archive family a key writes: "tzst" and the other compressed tar keys
// count as "tar"; the single-file keys have none.
std::string FamilyOfKey(const std::string& key);

// Thread count for the zstd writer: the request's when it is 1 or more, else
// the processor count (1 when the system reports none).
int ZstdThreadCount(std::int32_t requested, unsigned processorCount);

// Whether `writer` can record the entry's name: the tar and ISO writers need
// one, in multibyte or (Windows) wide form; an entry without any is refused
// here with a message, instead of a bare header error from the tar writer or
// a file the ISO writer leaves out without an error.
bool WriterCanRecordName(archive* writer, archive_entry* entry);
