/*
 * Works out which details of a rewritten archive were lost and adds a warning text for each kind,
 * leaving the edit itself alone. ZIP losses are counted from the given stored form, while tar
 * losses are found by reading both streams again and comparing their pax records. In both, the
 * kept flags, one per source entry in archive order, leave out entries the edit dropped.
 */
#include "engine/writer_losses.h"

#include "catalogue/translator.h"
#include "engine/tar_stream.h"

#include <algorithm>

namespace {

bool IsTimeKey(const std::string& key) {
  return key == "mtime" || key == "atime" || key == "ctime" || key == "LIBARCHIVE.creationtime";
}

// A time record's value without the zeros that end its fraction.
std::string TimeValue(std::string value) {
  // Zeros are dropped only after a point: "100" stays, "12.500" becomes "12.5", and "12.000" loses
  // its point too and becomes "12".
  if (value.find('.') == std::string::npos) return value;
  while (!value.empty() && value.back() == '0') value.pop_back();
  if (!value.empty() && value.back() == '.') value.pop_back();
  return value;
}

// Carried by the header fields or compared by the verification, whatever
// the records say.
bool CarriedElsewhere(const PaxRecord& record) {
  static const char* const kKeys[] = {"path", "linkpath", "size", "uid", "gid", "uname", "gname", "hdrcharset"};
  for (const char* key : kKeys)
    if (record.key == key) return true;
  // Whole seconds fit the header's time field.
  return record.key == "mtime" && record.value.find('.') == std::string::npos;
}

bool Holds(const std::vector<PaxRecord>& records, const PaxRecord& wanted) {
  const bool time = IsTimeKey(wanted.key);
  // Times are compared without their trailing zeros, so a writer that trims or pads the fraction
  // loses nothing: "5.10" equals "5.1".
  return std::any_of(records.begin(), records.end(), [&](const PaxRecord& r) {
    return r.key == wanted.key && (time ? TimeValue(r.value) == TimeValue(wanted.value) : r.value == wanted.value);
  });
}

void NoteKey(std::vector<std::string>& keys, const std::string& key) {
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}


// How many of the entries `flagged` (by entry) are kept; `all` when the
// flags do not pair with the entries.
std::size_t KeptOf(const std::vector<char>& flagged, std::size_t all, const std::vector<char>& kept) {
  // Without one flag per entry, dropped entries can't be told apart, so the full count is given,
  // perhaps too high.
  if (flagged.size() != kept.size()) return all;
  std::size_t count = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) count += kept[i] && flagged[i];
  return count;
}

}  // namespace

void NoteZipWriterLosses(const StoredForm& form, const std::vector<char>& kept, bool compresses,
                         std::vector<std::string>& warnings) {
  if (form.zipComment) warnings.push_back(TranslateUtf8("다시 쓴 압축 파일에 압축 파일 설명(주석)을 옮기지 못했습니다."));
  const std::size_t lost = KeptOf(form.commented, form.commentedEntries, kept);
  if (lost > 0)
    warnings.push_back(FormatTranslatedUtf8("다시 쓴 압축 파일에 항목 설명(주석) %s개를 옮기지 못했습니다.",
                                            std::to_string(lost).c_str()));
  const std::size_t compressed = compresses ? KeptOf(form.uncompressed, form.uncompressedEntries, kept) : 0;
  if (compressed > 0)
    warnings.push_back(FormatTranslatedUtf8("다시 쓴 압축 파일에서 압축하지 않고 저장되어 있던 항목 %s개가 압축되었습니다.",
                                            std::to_string(compressed).c_str()));
}

void NotePaxRecordsLost(const std::string& source, const std::string& written, const std::vector<char>& kept,
                        std::vector<std::string>& warnings, std::size_t leading) {
  TarStream before, after;
  if (!ReadTarStream(source, before)) return;
  const bool anyRecord = !before.globals.empty() ||
                         std::any_of(before.entries.begin(), before.entries.end(),
                                     [](const TarStreamEntry& e) { return !e.records.empty(); });
  if (!anyRecord || before.entries.size() != kept.size() || !ReadTarStream(written, after)) return;
  // Entries pair by position alone, so a count that doesn't add up ends the comparison rather than
  // blaming the wrong entries. A kept flag must be exactly 1 to be counted here.
  if (static_cast<std::size_t>(std::count(kept.begin(), kept.end(), 1)) + leading != after.entries.size()) return;
  std::vector<std::string> lost;
  // Globals are matched only against globals: a record the writer moved into the entries is still
  // noted.
  for (const PaxRecord& record : before.globals)
    if (!Holds(after.globals, record)) NoteKey(lost, record.key);
  // With leading 1 and kept flags 1, 0, 1, source entries 0 and 2 pair with written entries 1 and
  // 2.
  std::size_t k = leading;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!kept[i]) continue;
    for (const PaxRecord& record : before.entries[i].records)
      if (!CarriedElsewhere(record) && !Holds(after.entries[k].records, record)) NoteKey(lost, record.key);
    ++k;
  }
  if (lost.empty()) return;
  std::string keys;
  for (const std::string& key : lost) keys += (keys.empty() ? "" : ", ") + key;
  warnings.push_back(FormatTranslatedUtf8("다시 쓴 압축 파일에 옮기지 못한 pax 기록이 있습니다: %s", keys.c_str()));
}
