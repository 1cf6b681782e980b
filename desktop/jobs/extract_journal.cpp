#include "desktop/jobs/extract_journal.h"

#include "desktop/jobs/disk_access.h"
#include "desktop/jobs/own_paths.h"
#include "desktop/jobs/utf8.h"

#include <cstring>
#include <map>

namespace qbzip {
namespace {

constexpr std::string_view kHeader = "QBUNDO1\n";

#ifdef _WIN32
constexpr wchar_t kSeparator = L'\\';
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }
#else
constexpr wchar_t kSeparator = L'/';
bool IsSeparator(char c) { return c == '/'; }
bool IsSeparator(wchar_t c) { return c == L'/'; }
#endif

// A part of a name that means itself and nothing else below the folder it
// is in.
bool IsSafePart(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  if (part.find('\0') != std::string_view::npos) return false;
#ifdef _WIN32
  // A colon names a drive or a stream; Windows drops trailing dots and
  // spaces (".. " would climb); the rest are no file name characters.
  if (part.back() == '.' || part.back() == ' ') return false;
  for (const char c : part) {
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr(":<>\"|?*", c) != nullptr) return false;
  }
#endif
  return true;
}

bool SafeParts(std::string_view name, std::vector<std::wstring>& parts) {
  parts.clear();
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (!IsSafePart(part)) return false;
    parts.push_back(FromUtf8(std::string(part)));
    start = end + 1;
  }
  return !parts.empty();
}

// Reads a decimal number of at most `digits` digits (at most 19, or 20 for
// an unsigned one that fits) followed by a space.
bool ReadUnsigned(std::string_view bytes, std::size_t& at, std::size_t digits, std::uint64_t& value) {
  value = 0;
  std::size_t count = 0;
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && count < digits) {
    const std::uint64_t digit = static_cast<std::uint64_t>(bytes[at] - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
    ++at;
    ++count;
  }
  if (count == 0 || at >= bytes.size() || bytes[at] != ' ') return false;
  ++at;
  return true;
}

bool ReadNumber(std::string_view bytes, std::size_t& at, std::size_t digits, std::int64_t& value) {
  std::uint64_t read = 0;
  if (!ReadUnsigned(bytes, at, digits, read)) return false;
  value = static_cast<std::int64_t>(read);
  return true;
}

bool ReadIdentity(std::string_view bytes, std::size_t& at, OwnFileIdentity& identity) {
  return ReadUnsigned(bytes, at, 20, identity.volume) && ReadUnsigned(bytes, at, 20, identity.file) &&
         ReadUnsigned(bytes, at, 20, identity.created) && ReadUnsigned(bytes, at, 20, identity.written);
}

std::wstring Joined(const std::wstring& root, const std::vector<std::wstring>& parts, std::size_t count) {
  std::wstring path = root;
  for (std::size_t k = 0; k < count; ++k) {
    path += kSeparator;
    path += parts[k];
  }
  return path;
}

// Whether every folder between the destination and the name of `parts` is
// a plain folder, no link; `checked` remembers the last folder found so.
bool PlainWayTo(const std::wstring& root, const std::vector<std::wstring>& parts, std::wstring& checked) {
  const std::wstring parent = Joined(root, parts, parts.size() - 1);
  if (parent == checked) return true;
  std::wstring path = root;
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    path += kSeparator;
    path += parts[k];
    if (OwnPathKindOf(path) != OwnPathKind::Folder) return false;
  }
  checked = parent;
  return true;
}

bool PlainWayTo(const std::wstring& root, const JournalStep& step, std::wstring& checked) {
  return PlainWayTo(root, step.parts, checked) &&
         (step.kind != JournalStep::Kind::PutBack || step.spelling == step.parts ||
          PlainWayTo(root, step.spelling, checked));
}

bool IsFileOrLink(const std::wstring& path) {
  const OwnPathKind kind = OwnPathKindOf(path);
  return kind == OwnPathKind::File || kind == OwnPathKind::Link;
}

std::wstring BackupName(const std::wstring& path, std::uint32_t processId, std::int64_t number) {
  return path + L".qb-bak-" + std::to_wstring(processId) + L"-" + std::to_wstring(number);
}

// The identities the journal gives its names, met from the last record
// back: the one nearest after a name's record of making counts, and is
// used up by it.
using MadeIdentities = std::map<std::vector<std::wstring>, OwnFileIdentity>;

// Whether the file or link at `path` is still the one the run made there.
// A part file of the run's own name is the run's also when the run died
// before its identity record: it was recorded before it was made, under a
// name no one else uses. Its times are no mark of it, since they move while
// the run writes it (its record is written when it is made); its volume
// and index tell whether another file took its place.
bool StillTheRunsOwn(const std::wstring& path, const JournalStep& step, MadeIdentities& made,
                     bool ownPart = false) {
  const auto found = made.find(step.parts);
  if (found == made.end()) return ownPart && IsFileOrLink(path);
  const OwnFileIdentity identity = found->second;
  made.erase(found);
  OwnFileIdentity there;
  if (!IsFileOrLink(path) || !OwnFileIdentityOf(path, there)) return false;
  if (ownPart) return there.volume == identity.volume && there.file == identity.file;
  return there == identity;
}

// Whether two names lead to one file.
bool IsSameFile(const std::wstring& one, const std::wstring& other) {
  OwnFileIdentity first, second;
  return OwnFileIdentityOf(one, first) && OwnFileIdentityOf(other, second) && first == second;
}

// Whether `name` has the form the engine `processId` gives the part files
// it writes before they take their names: "<name>.qb-part-<pid>-<n>", the
// name cut short (to nothing, at worst) where the volume takes no longer one.
bool IsRunsPartName(const std::wstring& name, std::uint32_t processId) {
  const std::wstring marker = L".qb-part-" + std::to_wstring(processId) + L"-";
  const std::size_t at = name.rfind(marker);
  if (at == std::wstring::npos || at + marker.size() == name.size()) return false;
  for (std::size_t k = at + marker.size(); k < name.size(); ++k) {
    if (name[k] < L'0' || name[k] > L'9') return false;
  }
  return true;
}

void TakeBack(const std::wstring& root, const JournalStep& step, std::uint32_t processId, MadeIdentities& made,
              std::vector<std::wstring>& keptBackups) {
  const std::wstring path = Joined(root, step.parts, step.parts.size());
  switch (step.kind) {
    case JournalStep::Kind::Identity:
      made.emplace(step.parts, step.identity);
      break;
    case JournalStep::Kind::Finished:
      break;
    case JournalStep::Kind::RemoveFile:
      if (StillTheRunsOwn(path, step, made, IsRunsPartName(step.parts.back(), processId))) RemoveOwnFile(path);
      break;
    case JournalStep::Kind::RemoveFolder:
      RemoveOwnEmptyFolder(path);
      break;
    case JournalStep::Kind::RemoveParents:
      for (std::int64_t k = 1; k <= step.number; ++k) {
        RemoveOwnEmptyFolder(Joined(root, step.parts, step.parts.size() - static_cast<std::size_t>(k)));
      }
      break;
    case JournalStep::Kind::PutBack: {
      // Only a backup that is there goes back: the engine may have put it
      // back itself, and then the file at the name is the user's. It goes
      // back under the user's own spelling where the name is free again or
      // holds the run's own file, by a move that replaces nothing: whatever
      // else stands there stays, and so does the backup, under its name.
      const std::wstring backup = BackupName(path, processId, step.number);
      if (!IsFileOrLink(backup)) break;  // a link the user had goes back as a link
      const std::wstring original = Joined(root, step.spelling, step.spelling.size());
      if (OwnPathKindOf(original) != OwnPathKind::Missing) {
        if (StillTheRunsOwn(original, step, made)) {
          RemoveOwnFile(original);
        } else if (IsSameFile(original, backup)) {
          // The engine died as it moved the file aside, between giving it
          // its second name and taking its first (its move on Windows):
          // the backup is only a second name of the user's file.
          RemoveOwnFile(backup);
          break;
        }
      }
      if (!MoveOwnFileBack(backup, original)) keptBackups.push_back(backup);
      break;
    }
  }
}

bool ReadWhole(const std::wstring& path, std::string& bytes) {
  ReadOnlyFile file(path);
  std::uint64_t size = 0;
  if (!file.IsOpen() || !file.Size(size)) return false;
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t got = 0;
    if (!file.Read(bytes.data() + done, bytes.size() - done, got) || got == 0) break;
    done += got;
  }
  bytes.resize(done);
  return true;
}

std::wstring RootOf(const std::wstring& destination) {
  std::wstring root = destination;
  while (root.size() > 1 && IsSeparator(root.back())) root.pop_back();
  return root;
}

// The announced journal's path in the destination; empty when the name is
// none the engine gives its journal.
std::wstring JournalPath(const std::wstring& root, std::string_view announced, std::uint32_t processId) {
  const std::wstring name = AnnouncedJournalName(announced, processId);
  return name.empty() ? std::wstring() : root + kSeparator + name;
}

// The records of the journal at `journal`; false when no journal is there.
bool ReadJournal(const std::wstring& journal, std::vector<JournalStep>& steps) {
  std::string bytes;
  if (journal.empty() || OwnPathKindOf(journal) != OwnPathKind::File || !ReadWhole(journal, bytes) ||
      bytes.compare(0, kHeader.size(), kHeader) != 0) {
    return false;
  }
  steps = ParseExtractJournal(bytes);
  return true;
}

// A finished run's last step: the files it replaced go, as its user had
// agreed to.
void DeleteBackups(const std::wstring& root, const std::vector<JournalStep>& steps, std::uint32_t processId) {
  std::wstring checked;
  for (const JournalStep& step : steps) {
    if (step.kind != JournalStep::Kind::PutBack || !PlainWayTo(root, step.parts, checked)) continue;
    const std::wstring backup = BackupName(Joined(root, step.parts, step.parts.size()), processId, step.number);
    if (IsFileOrLink(backup)) RemoveOwnFile(backup);
  }
}

}  // namespace

std::vector<JournalStep> ParseExtractJournal(std::string_view bytes) {
  std::vector<JournalStep> steps;
  if (bytes.substr(0, kHeader.size()) != kHeader) return steps;
  std::size_t at = kHeader.size();
  JournalStep step;
  while (at + 1 < bytes.size()) {
    const char kind = bytes[at];
    if (kind == 'E' && bytes[at + 1] == '\n') {
      // Nothing is recorded after the run's end.
      step = JournalStep{};
      step.kind = JournalStep::Kind::Finished;
      steps.push_back(step);
      break;
    }
    if (bytes[at + 1] != ' ') break;
    at += 2;
    step.number = 0;
    step.spelling.clear();
    switch (kind) {
      case 'C': step.kind = JournalStep::Kind::RemoveFile; break;
      case 'F': step.kind = JournalStep::Kind::RemoveFolder; break;
      case 'P': step.kind = JournalStep::Kind::RemoveParents; break;
      case 'M': step.kind = JournalStep::Kind::PutBack; break;
      case 'I': step.kind = JournalStep::Kind::Identity; break;
      default: return steps;
    }
    if ((kind == 'P' || kind == 'M') && !ReadNumber(bytes, at, 18, step.number)) break;
    if (kind == 'I' && !ReadIdentity(bytes, at, step.identity)) break;
    std::int64_t length = 0;
    if (!ReadNumber(bytes, at, 9, length)) break;
    const std::size_t size = static_cast<std::size_t>(length);
    if (size >= bytes.size() - at) break;
    const std::string_view name = bytes.substr(at, size);
    at += size;
    // A move aside may give the user's spelling of the name after it.
    std::string_view spelling = name;
    if (kind == 'M' && bytes[at] == ' ') {
      ++at;
      if (!ReadNumber(bytes, at, 9, length)) break;
      const std::size_t spellingSize = static_cast<std::size_t>(length);
      if (spellingSize >= bytes.size() - at) break;
      spelling = bytes.substr(at, spellingSize);
      at += spellingSize;
    }
    if (bytes[at] != '\n') break;
    ++at;
    if (!SafeParts(name, step.parts)) continue;
    // The same file under another spelling: as deep as the name.
    if (kind == 'M' && (!SafeParts(spelling, step.spelling) || step.spelling.size() != step.parts.size())) continue;
    // Folders made on the way lie between the destination and the name.
    if (kind == 'P' && (step.number < 1 || static_cast<std::size_t>(step.number) >= step.parts.size())) continue;
    steps.push_back(step);
  }
  return steps;
}

std::wstring AnnouncedJournalName(std::string_view announced, std::uint32_t processId) {
  // ".qb-undo-<pid>", then "-<n>" with n from 2 on: the engine's own forms,
  // which hold no separator and name nothing but a file in the destination.
  const std::string pid = std::to_string(processId);
  const std::string own = ".qb-undo-" + pid;
  if (processId == 0 || announced.substr(0, own.size()) != own) return {};
  const std::string_view rest = announced.substr(own.size());
  if (!rest.empty()) {
    if (rest.size() < 2 || rest.size() > 5 || rest[0] != '-' || rest[1] == '0') return {};
    for (const char c : rest.substr(1)) {
      if (c < '0' || c > '9') return {};
    }
    if (rest == "-1") return {};
  }
  return FromUtf8(std::string(announced));
}

ExtractPlayback UndoUnfinishedExtract(const std::wstring& destination, std::string_view announced,
                                      std::uint32_t processId, const std::vector<std::wstring>& madeFolders) {
  ExtractPlayback playback;
  if (destination.empty() || processId == 0) return playback;
  const std::wstring root = RootOf(destination);
  const std::wstring journal = JournalPath(root, announced, processId);
  std::vector<JournalStep> steps;
  if (ReadJournal(journal, steps)) {
    playback.finished = !steps.empty() && steps.back().kind == JournalStep::Kind::Finished;
    if (playback.finished) {
      DeleteBackups(root, steps, processId);
    } else {
      MadeIdentities made;
      std::wstring checked;
      for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        if (it->kind == JournalStep::Kind::Identity || PlainWayTo(root, *it, checked)) {
          TakeBack(root, *it, processId, made, playback.keptBackups);
        }
      }
    }
    RemoveOwnFile(journal);
  }
  if (playback.finished) return playback;
  for (const std::wstring& folder : madeFolders) RemoveOwnEmptyFolder(folder);
  return playback;
}

void RemoveFinishedJournal(const std::wstring& destination, std::string_view announced, std::uint32_t processId) {
  if (destination.empty() || processId == 0) return;
  const std::wstring root = RootOf(destination);
  const std::wstring journal = JournalPath(root, announced, processId);
  std::vector<JournalStep> steps;
  if (!ReadJournal(journal, steps) || steps.empty() || steps.back().kind != JournalStep::Kind::Finished) return;
  DeleteBackups(root, steps, processId);
  RemoveOwnFile(journal);
}

}  // namespace qbzip
