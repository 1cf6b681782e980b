#include "engine/stored_form.h"

#include "engine/entry_names.h"
#include "engine/little_endian.h"
#include "engine/os/input_file.h"
#include "engine/stored_names.h"
#include "engine/tar_stream.h"

#include <unordered_set>

namespace {

bool IsTarKey(const std::string& key) {
  return key == "tar" || key == "tgz" || key == "tbz2" || key == "txz" || key == "tzst" || key == "tlz4";
}

// Whether two entries are listed under one name: only then can names
// stored differently matter.
bool ListsANameTwice(const std::vector<ListedEntry>& listed) {
  std::unordered_set<std::string> seen;
  for (const ListedEntry& entry : listed)
    if (!seen.insert(NormalizeEntryName(entry.name)).second) return true;
  return false;
}

// The stored names of a tar not copied as stored, read from its stream
// (decompressed) when they can matter.
void ReadTarStreamNames(const std::string& path, const std::vector<ListedEntry>& listed, StoredForm& form) {
  TarStream stream;
  if (!ListsANameTwice(listed) || !ReadTarStream(path, stream) || stream.entries.size() != listed.size()) return;
  std::vector<StoredListedName> pairs;
  for (std::size_t i = 0; i < listed.size(); ++i) pairs.push_back({stream.entries[i].name, listed[i].name});
  if (!StoredNamesListAs(pairs)) return;
  for (TarStreamEntry& entry : stream.entries) form.names.push_back(std::move(entry.name));
}

// A ZIP opens with a local header, or its end record when it is empty, or
// the spanning mark a single-piece archive may keep; anything else is data
// in front of it.
bool OpensWithZipRecord(InputFile& file) {
  unsigned char first[4];
  if (ReadAt(&file, 0, first, sizeof first) != sizeof first) return false;
  const std::uint32_t signature = Le32(first);
  return signature == zipformat::kLocalSignature || signature == zipformat::kEndSignature ||
         signature == zipformat::kZip64EndSignature || signature == zipformat::kDescriptorSignature ||
         signature == 0x30304B50;  // "PK00"
}

}  // namespace

void ReadStoredForm(const std::string& path, const std::string& writerKey, const std::vector<ListedEntry>& listed,
                    StoredForm& form) {
  form = StoredForm();
  if (writerKey != "zip" && !IsTarKey(writerKey)) return;
  InputFile source;
  if (!source.Open(path) || source.Size() < 0) return;
  const std::uint64_t size = static_cast<std::uint64_t>(source.Size());
  if (IsTarKey(writerKey)) {
    form.copyTar = writerKey == "tar" && ReadTarLayout(source, size, form.tar) && TarLayoutMatchesEntries(form.tar, listed);
    if (!form.copyTar) {
      source.Close();
      ReadTarStreamNames(path, listed, form);
      return;
    }
    for (const TarStoredEntry& entry : form.tar.entries) form.names.push_back(entry.name);
    return;
  }
  form.copyZip = ReadZipLayout(source, size, form.zip) && LayoutMatchesEntries(form.zip, listed);
  if (form.copyZip)
    for (const ZipStoredEntry& entry : form.zip.entries) form.names.push_back(entry.name);
  form.zipLeading = !OpensWithZipRecord(source);
  // The directory tells what the library's writer would leave out, whichever
  // way the edit goes, and names the entries the copy does not take.
  ZipEnd end;
  form.zipComment = FindZipEnd(source, size, end) && !end.comment.empty();
  std::vector<CdRecord> records;
  if (!ReadZipCentralDirectory(source, size, records)) return;
  const auto keptUncompressed = [](const CdRecord& record) {
    return record.method == 0 && record.uncompressed > 0 && !record.name.empty() && record.name.back() != '/';
  };
  for (const CdRecord& record : records) {
    if (record.comment_length > 0) ++form.commentedEntries;
    if (keptUncompressed(record)) ++form.uncompressedEntries;
  }
  std::vector<std::int64_t> ignored;
  if (!PairCentralDirectory(records, listed, ignored)) return;
  for (const CdRecord& record : records) {
    if (!form.copyZip) form.names.push_back(record.name);
    form.commented.push_back(record.comment_length > 0);
    form.uncompressed.push_back(keptUncompressed(record));
  }
}
