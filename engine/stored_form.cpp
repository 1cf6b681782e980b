#include "engine/stored_form.h"

#include "engine/entry_names.h"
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
  if (form.copyZip) {
    for (const ZipStoredEntry& entry : form.zip.entries) form.names.push_back(entry.name);
    return;
  }
  // Not copied: the directory still names the entries and tells what the
  // library's writer will leave out.
  ZipEnd end;
  form.zipComment = FindZipEnd(source, size, end) && !end.comment.empty();
  std::vector<CdRecord> records;
  if (!ReadZipCentralDirectory(source, size, records)) return;
  for (const CdRecord& record : records)
    if (record.comment_length > 0) ++form.commentedEntries;
  std::vector<std::int64_t> ignored;
  if (!PairCentralDirectory(records, listed, ignored)) return;
  for (const CdRecord& record : records) {
    form.names.push_back(record.name);
    form.commented.push_back(record.comment_length > 0);
  }
}
