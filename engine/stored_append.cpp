/*
 * Carries the entries of an old ZIP or tar into a new archive by copying their stored records.
 * ReadAppendSource comes first and fills the AppendSource that the other steps decide by.
 * PutLeadingData has to run before the new entries are written and AppendAsStored after them,
 * since it reads back where they end and goes on from there. One index ties the steps together:
 * names[i] and the stored record i are the same entry.
 */
#include "engine/stored_append.h"

#include "catalogue/translator.h"
#include "engine/archive_output.h"
#include "engine/entry_namer.h"
#include "engine/entry_names.h"
#include "engine/open_archive.h"
#include "engine/os/input_file.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

constexpr std::size_t kCopyBufferSize = 256 * 1024;

// `newNames` must already hold normalized names, as only the old name is normalized here. An entry
// with an empty name is never taken as replaced, so it is copied.
bool Replaced(const std::set<std::string>& newNames, const std::string& name) {
  return !name.empty() && newNames.count(NormalizeEntryName(name)) > 0;
}

}  // namespace

// The old archive and the one being written must be of the same kind. A "tgz" source fails for
// "tar", because its records lie inside a compressed stream.
bool AppendSource::CopyableFor(const std::string& format) const {
  if (format == "zip") return writerKey == "zip" && stored.copyZip;
  return format == "tar" && writerKey == "tar" && stored.copyTar;
}

bool AppendSource::StubLostBy(const std::string& format, bool asStored) const {
  return format == "zip" && writerKey == "zip" && stored.zipLeading && !asStored;
}

bool PutLeadingData(const std::string& path, const AppendSource& source, ArchiveOutput& output,
                    std::string& message) {
  // The layout may be filled even when its entries did not pair with the library's, so its count
  // is used only when copyZip holds.
  std::uint64_t left = source.stored.copyZip ? source.stored.zip.leading : 0;
  if (left == 0) return true;
  InputFile old;
  std::unique_ptr<char[]> buffer(new char[kCopyBufferSize]);
  if (!old.Open(path)) {
    message = FormatTranslatedUtf8("데이터 읽기(손상?): %s", path.c_str());
    return false;
  }
  // Reads can come back short, so the count goes down by what arrived. With full reads, 600000
  // leading bytes go out as 262144, 262144 and 75712.
  while (left > 0) {
    const std::int64_t got =
        old.Read(buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyBufferSize)));
    // Zero is a failure here too: the file ended before the bytes its layout promised.
    if (got <= 0) {
      message = FormatTranslatedUtf8("데이터 읽기(손상?): %s", path.c_str());
      return false;
    }
    if (!output.PutAhead(buffer.get(), static_cast<std::size_t>(got), message)) return false;
    left -= static_cast<std::uint64_t>(got);
  }
  return true;
}

// The result is reset first, so a failed read leaves no writer key or copy flags from an earlier
// archive, though names read so far may remain.
bool ReadAppendSource(const std::string& path, const std::string& password, AppendSource& source) {
  source = AppendSource();
  std::string error;
  const char* charset = DetectNameCharset(path);
  ArchiveReader reader = OpenArchiveReader(path, password, error, charset);
  if (!reader) return false;
  EntryNamer namer(path, password, charset);
  std::vector<ListedEntry> listed;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return false;
    ListedEntry item;
    item.name = namer.Next(entry);
    item.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    item.symlink = archive_entry_filetype(entry) == AE_IFLNK;
    // Both lists grow together, entry by entry. The name is copied here before the next line moves
    // the item away.
    source.names.push_back(item.name);
    listed.push_back(std::move(item));
    archive_read_data_skip(reader.get());
  }
  // The key is taken from the live reader, so this must come before the Reset.
  source.writerKey = WriterKeyOf(reader.get());
  reader.Reset();
  // An archive whose stored form can't be read still counts as success. Its copy flags stay false,
  // and CopyableFor then refuses it.
  ReadStoredForm(path, source.writerKey, listed, source.stored);
  return true;
}

StoredAppend AppendAsStored(const std::string& path, const AppendSource& source, os::OutputFile& file,
                            const std::string& temporary, const std::set<std::string>& newNames,
                            std::vector<std::string>& keptNames, std::string& message) {
  // Whatever is not a copyable ZIP is handled as a tar from here on, so the caller must have had a
  // yes from CopyableFor.
  const bool zip = source.stored.copyZip;
  // Where the new entries end, read before anything is written.
  ZipLayout written;
  TarLayout writtenTar;
  {
    // This reader lives only in this block and is gone before the copier writes to the temporary.
    InputFile made;
    if (!made.Open(temporary) || made.Size() < 0) return StoredAppend::NotTaken;
    const std::uint64_t size = static_cast<std::uint64_t>(made.Size());
    // The library's writer writes every ZIP record the copy can read: one
    // it cannot was written wrong. A tar may hold what the copy leaves to
    // the library (sparse entries).
    if (zip && (!ReadZipLayout(made, size, written) || written.leading != source.stored.zip.leading)) {
      message = FormatTranslatedUtf8("만든 파일이 손상되었습니다: %s", path.c_str());
      return StoredAppend::Failed;
    }
    if (!zip && !ReadTarLayout(made, size, writtenTar)) return StoredAppend::NotTaken;
  }
  InputFile old;
  if (!old.Open(path)) return StoredAppend::NotTaken;

  std::unique_ptr<char[]> buffer(new char[kCopyBufferSize]);
  std::optional<ZipCopier> copier;
  std::optional<TarCopier> tarCopier;
  if (zip) {
    copier.emplace(old, source.stored.zip);
    // From this call on the temporary may have changed, so problems are reported as Failed and no
    // longer as NotTaken.
    if (!copier->Continue(file, temporary, written, message)) return StoredAppend::Failed;
  } else {
    tarCopier.emplace(old, source.stored.tar);
    if (!tarCopier->Continue(file, temporary, writtenTar.end, message)) return StoredAppend::Failed;
  }
  // With old entries a and b and a new b, record 0 is copied, record 1 is skipped and `keptNames`
  // gains only a. Skipping must not shift i, which also selects the record.
  for (std::size_t i = 0; i < source.names.size(); ++i) {
    const std::string& name = source.names[i];
    if (Replaced(newNames, name)) continue;
    const bool copied = zip ? copier->Copy(i, "", buffer.get(), kCopyBufferSize, message)
                            : tarCopier->Copy(i, "", buffer.get(), kCopyBufferSize, message);
    if (!copied) return StoredAppend::Failed;
    if (!name.empty()) keptNames.push_back(name);
  }
  const bool finished =
      zip ? copier->Finish(message) : tarCopier->Finish(buffer.get(), kCopyBufferSize, message);
  return finished ? StoredAppend::Copied : StoredAppend::Failed;
}

// Reads the data of each entry to its end and throws it away, because damage in the contents
// doesn't show in the headers.
bool OldEntriesReadThrough(const std::string& path, const std::string& password, std::string& error) {
  ArchiveReader reader = OpenArchiveReader(path, password, error, DetectNameCharset(path));
  if (!reader) return false;
  std::unique_ptr<char[]> buffer(new char[kCopyBufferSize]);
  const auto failed = [&] {
    // The library may have no text for an error, and a null pointer must not reach the string.
    const char* text = archive_error_string(reader.get());
    error = text ? text : "";
    return false;
  };
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) return true;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return failed();
    for (;;) {
      const la_ssize_t got = archive_read_data(reader.get(), buffer.get(), kCopyBufferSize);
      if (got == 0) break;
      // A warning is negative as well, so one met in the data fails the check, while a header
      // warning is let through.
      if (got < 0) return failed();
    }
  }
}
