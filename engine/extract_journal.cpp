#include "engine/extract_journal.h"

#include "catalogue/translator.h"
#include "engine/events.h"
#include "engine/paths.h"
#include "engine/rollback.h"

namespace {

constexpr char kHeader[] = "QBUNDO1\n";

}  // namespace

void ExtractJournal::SetDestination(const std::string& utf8_dest) {
  dest_ = WithoutTrailingSeparators(utf8_dest);
  prefix_ = dest_;
  if (prefix_.empty() || !IsPathSeparator(prefix_.back())) prefix_ += '/';
  path_ = prefix_ + ".qb-undo-" + std::to_string(os::ProcessId());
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

bool ExtractJournal::Append(char kind, std::int64_t number, const std::string& name, std::uint64_t& offset) {
  if (failed_) return false;
  std::string record;
  if (!file_.IsOpen()) {
    if (!file_.Create(path_, error_)) {
      failed_ = true;
      return false;
    }
    // An interruption ends the run with what it wrote left in place, as a
    // finished part of the work; the journal is only a temporary of it.
    registered_ = RegisterPendingTemp(path_);
    record = kHeader;
  }
  record.reserve(record.size() + name.size() + 32);
  record += kind;
  record += ' ';
  if (kind == 'P' || kind == 'M') {
    record += std::to_string(number);
    record += ' ';
  }
  record += std::to_string(name.size());
  record += ' ';
  record += name;
  record += '\n';
  // Stored whole before the change it names is made.
  if (!file_.Append(record.data(), record.size(), error_)) {
    failed_ = true;
    return false;
  }
  offset = size_ + (size_ == 0 ? sizeof kHeader - 1 : 0);
  size_ += record.size();
  return true;
}

void ExtractJournal::CutTo(std::uint64_t offset) {
  if (!file_.IsOpen() || offset >= size_) return;
  file_.CutTo(offset);
  size_ = offset;
}

void ExtractJournal::Remove() {
  file_.Remove(path_);
  size_ = 0;
  if (registered_) ClearPendingTemp();
  registered_ = false;
}

std::string ExtractJournal::FailureMessage() const {
  if (os::IsDiskFull(error_)) return DiskFullMessage(path_);
  return FormatTranslatedUtf8("풀기를 되돌릴 기록 파일을 만들지 못했습니다: %s", path_.c_str());
}
