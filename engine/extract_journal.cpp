#include "engine/extract_journal.h"

#include "catalogue/translator.h"
#include "engine/events.h"
#include "engine/os/link_status.h"
#include "engine/paths.h"
#include "engine/rollback.h"

namespace {

constexpr char kHeader[] = "QBUNDO1\n";
constexpr char kPrefix[] = ".qb-undo-";
// Names tried before the run gives up: enough for any leftovers of earlier
// runs, bounded against a folder filled with them.
constexpr int kNamesTried = 1000;

std::string JournalName(int attempt) {
  std::string name = kPrefix + std::to_string(os::ProcessId());
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name;
}

}  // namespace

bool ExtractJournal::Open(const std::string& utf8_dest) {
  dest_ = WithoutTrailingSeparators(utf8_dest);
  prefix_ = dest_;
  if (prefix_.empty() || !IsPathSeparator(prefix_.back())) prefix_ += '/';
  std::string name;
  for (int attempt = 1; attempt <= kNamesTried; ++attempt) {
    name = JournalName(attempt);
    path_ = prefix_ + name;
    // An interruption ends the run with what it wrote left in place, as a
    // finished part of the work; the journal is only a temporary of it,
    // known to the interrupt before it exists.
    registered_ = RegisterPendingTemp(path_);
    if (file_.Create(path_, error_)) break;
    if (registered_) ClearPendingTemp();  // what stands there is not the run's
    registered_ = false;
    // A folder of that name may refuse the creation in other words.
    if (!os::IsNameTaken(error_) && os::KindOfPathNoFollow(path_) == os::NoFollowKind::Missing) break;
  }
  if (!file_.IsOpen() || !Store(kHeader, nullptr)) {
    Remove();
    failed_ = true;
    return false;
  }
  identified_ = os::IdentityOfPath(path_, identity_);
  // Whoever plays the journal back learns its name before any change.
  EmitInfoNow("extract journal=" + name);
  return true;
}

bool ExtractJournal::IsAt(const std::string& path) const {
  if (!file_.IsOpen()) return false;
  if (!identified_) return os::PathIdentityKey(path) == os::PathIdentityKey(path_);
  os::FileIdentity there;
  return os::IdentityOfPath(path, there) && there == identity_;
}

bool ExtractJournal::NameBelow(const std::string& path, std::string& name) const {
  if (dest_.empty() || path.size() <= prefix_.size()) return false;
  if (path.compare(0, prefix_.size() - 1, prefix_, 0, prefix_.size() - 1) != 0) return false;
  if (!IsPathSeparator(path[prefix_.size() - 1])) return false;
  std::size_t from = prefix_.size();
  while (from < path.size() && IsPathSeparator(path[from])) ++from;
  if (from == path.size()) return false;
  name.assign(path, from, std::string::npos);
  return true;
}

bool ExtractJournal::Store(const std::string& record, std::uint64_t* offset) {
  if (failed_ || !file_.IsOpen()) return false;
  // Stored whole before the change it names is made.
  if (!file_.Append(record.data(), record.size(), error_)) {
    failed_ = true;
    return false;
  }
  if (offset != nullptr) *offset = size_;
  size_ += record.size();
  return true;
}

bool ExtractJournal::Append(char kind, std::int64_t number, const std::string& name, std::uint64_t& offset) {
  std::string record;
  record.reserve(name.size() + 32);
  record += kind;
  record += ' ';
  if (kind == 'P') {
    record += std::to_string(number);
    record += ' ';
  }
  record += std::to_string(name.size());
  record += ' ';
  record += name;
  record += '\n';
  return Store(record, &offset);
}

bool ExtractJournal::AppendMovedAside(std::int64_t number, const std::string& name, const std::string& spelling,
                                      std::uint64_t& offset) {
  std::string record = "M " + std::to_string(number) + ' ' + std::to_string(name.size()) + ' ' + name + ' ' +
                       std::to_string(spelling.size()) + ' ' + spelling + '\n';
  return Store(record, &offset);
}

bool ExtractJournal::AppendIdentity(const std::string& name, const os::FileIdentity& identity,
                                    const os::FileStamp& stamp) {
  std::string record;
  record.reserve(name.size() + 100);
  record += "I ";
  record += std::to_string(identity.volume);
  record += ' ';
  record += std::to_string(identity.file);
  record += ' ';
  record += std::to_string(stamp.created);
  record += ' ';
  record += std::to_string(stamp.written);
  record += ' ';
  record += std::to_string(name.size());
  record += ' ';
  record += name;
  record += '\n';
  return Store(record, nullptr);
}

bool ExtractJournal::AppendFinished() { return Store("E\n", nullptr); }

void ExtractJournal::CutTo(std::uint64_t offset) {
  if (!file_.IsOpen() || offset >= size_) return;
  file_.CutTo(offset);
  size_ = offset;
}

bool ExtractJournal::Remove() {
  // Test seam: the run dies as its journal goes.
  (void)os::FaultHit("journal-remove");
  const bool removed = file_.Remove(path_);
  size_ = 0;
  if (registered_) ClearPendingTemp();
  registered_ = false;
  return removed;
}

std::string ExtractJournal::FailureMessage() const {
  if (os::IsDiskFull(error_)) return DiskFullMessage(path_);
  return FormatTranslatedUtf8("풀기를 되돌릴 기록 파일을 만들지 못했습니다: %s", path_.c_str());
}
