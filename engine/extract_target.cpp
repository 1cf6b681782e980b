#include "engine/extract_target.h"

#include "catalogue/translator.h"
#include "engine/entry_names.h"
#include "engine/os/file_identity.h"
#include "engine/os/link_status.h"
#include "engine/os/os.h"
#include "engine/paths.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The entry's path components as they are written: empty and "."
// components fall away, so the checks below are about the very path that
// gets written.
std::vector<std::string> SplitEntryPath(const std::string& name, bool& climbs) {
  std::vector<std::string> parts;
  climbs = false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsPathSeparator(name[end])) ++end;
    std::string part = name.substr(start, end - start);
    if (part == "..") climbs = true;
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

std::string JoinParts(const std::vector<std::string>& parts, std::size_t count) {
  std::string joined;
  for (std::size_t k = 0; k < count; ++k) {
    if (k) joined += '/';
    joined += parts[k];
  }
  return joined;
}

std::string JoinUnder(const std::string& dest, const std::string& name) {
  if (!dest.empty() && IsPathSeparator(dest.back())) return dest + name;
  return dest + "/" + name;
}

// JoinUnder in place: one path grows by a component, no copy of it is made.
void AppendUnder(std::string& path, const std::string& component) {
  if (path.empty() || !IsPathSeparator(path.back())) path += '/';
  path += component;
}

TargetDecision Refusal(std::string message) {
  TargetDecision decision;
  decision.kind = TargetDecision::Kind::Refuse;
  decision.message = std::move(message);
  return decision;
}

TargetDecision FileInTheWay(const std::string& path) {
  return Refusal(FormatTranslatedUtf8(
      "폴더를 만들 자리에 같은 이름의 파일이 있습니다(그 파일은 그대로 두었습니다): %s", path.c_str()));
}

TargetDecision LinkInTheWay(const std::string& path) {
  return Refusal(FormatTranslatedUtf8("같은 자리에 «바로 가기»가 있습니다(따라가지 않습니다): %s", path.c_str()));
}

// A path or one of its names longer than the system takes: refused, never
// written under a shortened name.
bool BeyondLimits(const ExtractPlace& place, const std::vector<std::string>& parts, const std::string& relative,
                  const std::string& name, TargetDecision& refusal) {
  const std::string shown = ShortenForMessage(name);
  for (const std::string& part : parts) {
    if (os::NameLengthForLimits(part) <= place.limits.component) continue;
    refusal = Refusal(FormatTranslatedUtf8("이름 한 조각이 너무 깁니다(이 디스크는 %s자까지 씁니다) — 풀지 않았습니다: %s",
                                           std::to_string(place.limits.component).c_str(), shown.c_str()));
    return true;
  }
  // The destination's length is known; the name below it adds a separator
  // and itself (its components hold no "." or "..", so nothing collapses).
  if (place.limits.folder + 1 + os::NameLengthForLimits(relative) <= place.limits.path) return false;
  refusal = Refusal(FormatTranslatedUtf8("경로가 너무 깁니다(이 시스템은 %s자까지 씁니다) — 풀지 않았습니다: %s",
                                         std::to_string(place.limits.path).c_str(), shown.c_str()));
  return true;
}

// The destination and the folders above it, links followed (a destination
// reached through a link is the user's choice). A file standing where a
// missing folder goes is named, never replaced.
bool CheckDestination(ExtractPlace& place, std::string& file_in_the_way) {
  std::vector<std::string> missing;
  fs::path at = PathFromUtf8(place.dest);
  while (!at.empty()) {
    std::string utf8 = PathToUtf8(at);
    os::PathKind kind = os::KindOfPath(utf8);
    if (kind == os::PathKind::Folder || kind == os::PathKind::Unknown) break;
    if (kind != os::PathKind::Missing) {
      file_in_the_way = utf8;
      return false;
    }
    missing.push_back(utf8);
    fs::path parent = at.parent_path();
    if (parent == at) break;
    at = parent;
  }
  place.dest_missing.assign(missing.rbegin(), missing.rend());
  place.dest_checked = true;
  return true;
}

}  // namespace

void WrittenFiles::Note(const os::FileIdentity& file, const std::string& stored_name) {
  std::vector<std::string>& names = stored_names_[file];
  if (std::find(names.begin(), names.end(), stored_name) == names.end()) names.push_back(stored_name);
}

bool WrittenFiles::HeldForAnotherName(const os::FileIdentity& file, const std::string& stored_name) const {
  const auto found = stored_names_.find(file);
  return found != stored_names_.end() &&
         std::find(found->second.begin(), found->second.end(), stored_name) == found->second.end();
}

bool WrittenFiles::HeldForAnotherName(const std::string& path, const std::string& stored_name) const {
  if (stored_names_.empty()) return false;
  os::FileIdentity file;
  return os::IdentityOfPath(path, file) && HeldForAnotherName(file, stored_name);
}

FolderTree::Node FolderTree::Find(Node parent, std::string_view name) const {
  if (parent == kNone) return kNone;
  auto found = children_.find(Key(parent, name));
  return found == children_.end() ? kNone : found->second;
}

FolderTree::Node FolderTree::Add(Node parent, std::string_view name) {
  if (parent == kNone) return kNone;
  auto [it, added] = children_.emplace(Key(parent, name), static_cast<Node>(flags_.size()));
  if (added) flags_.push_back(0);
  return it->second;
}

std::string FolderTree::Key(Node parent, std::string_view name) {
  std::string key = std::to_string(parent);
  key += '/';
  key += name;
  return key;
}

ExtractPlace MakeExtractPlace(const std::string& utf8_dest, bool overwrite) {
  ExtractPlace place;
  place.dest = WithoutTrailingSeparators(utf8_dest);
  place.overwrite = overwrite;
  place.limits = os::NameLimitsAt(place.dest);
  return place;
}

std::string PrepareExtractDestination(ExtractPlace& place) {
  std::string in_the_way;
  if (!CheckDestination(place, in_the_way)) return FileInTheWay(in_the_way).message;
  return {};
}

void NoteExtractJournal(ExtractPlace& place, const ExtractJournal& journal) {
  place.dest_missing.clear();
  place.journal = &journal;
}

std::vector<std::string> NewFolders(const TargetDecision& decision) {
  std::vector<std::string> folders = decision.dest_folders;
  for (std::size_t end : decision.folder_ends) folders.push_back(decision.path.substr(0, end));
  return folders;
}

TargetDecision DecideTarget(ExtractPlace& place, const std::string& name, bool is_folder,
                            const std::string& stored_name) {
  bool climbs = false;
  std::vector<std::string> parts = SplitEntryPath(name, climbs);
  if (climbs) {
    // Every path with a ".." component is refused; nothing may be looked
    // up, moved or renamed outside the destination on its behalf.
    TargetDecision decision;
    decision.name = name;
    decision.path = JoinUnder(place.dest, name);
    decision.unchecked = true;
    return decision;
  }
  if (parts.empty()) {
    TargetDecision decision;
    decision.kind = TargetDecision::Kind::Skip;
    return decision;
  }

  // In the Windows build some characters and names are changed; the
  // checks, the backups and the writing all use the name actually written.
  parts = SplitEntryPath(DiskEntryName(JoinParts(parts, parts.size())), climbs);
  if (parts.empty()) {
    TargetDecision decision;
    decision.kind = TargetDecision::Kind::Skip;
    return decision;
  }
  std::string disk_name = JoinParts(parts, parts.size());

  TargetDecision decision;
  if (BeyondLimits(place, parts, disk_name, name, decision)) return decision;
  if (!place.dest_checked) {
    std::string in_the_way;
    if (!CheckDestination(place, in_the_way)) return FileInTheWay(in_the_way);
  }
  bool missing = !place.dest_missing.empty();
  decision.dest_folders = place.dest_missing;
  if (!missing && !place.way.IsOpen()) {
    os::ErrorCode error = 0;
    if (!place.way.Open(place.dest, error)) {
      return Refusal(FormatTranslatedUtf8("폴더를 만들 수 없습니다: %s", place.dest.c_str()) + " (" +
                     os::SystemErrorText(error) + ")");
    }
  }

  // Every folder on the way below the destination, each held from the one
  // above it (the way the previous entry shares is held already): a file or
  // a link there is never gone through. One path grows along the way; the
  // folders to be made are kept as places in it.
  std::string path = place.dest;
  const std::size_t folder_count = parts.size() - 1;
  std::size_t k = 0;
  if (!missing) {
    const std::size_t shared = place.way.Shared(parts, folder_count);
    place.way.CutTo(shared);
    for (; k < shared; ++k) AppendUnder(path, parts[k]);
  }
  for (; k < folder_count; ++k) {
    AppendUnder(path, parts[k]);
    if (missing) {
      decision.folder_ends.push_back(path.size());
      continue;
    }
    os::HeldFolder child;
    os::ErrorCode error = 0;
    switch (place.way.Innermost().OpenFolder(parts[k], child, error)) {
      case os::ChildKind::Folder: {
        const FolderTree::Node node = place.folders.Add(place.way.TagAt(place.way.Depth()), parts[k]);
        if (node != FolderTree::kNone && !place.folders.Seen(node)) place.folders.MarkSeen(node);
        place.way.Push(parts[k], std::move(child), node);
        break;
      }
      case os::ChildKind::Missing:
        missing = true;
        decision.folder_ends.push_back(path.size());
        break;
      case os::ChildKind::Link:
        return LinkInTheWay(path);
      case os::ChildKind::Other:
        return FileInTheWay(path);
      case os::ChildKind::Failed:
        return Refusal(FormatTranslatedUtf8("폴더를 만들 수 없습니다: %s", path.c_str()) + " (" +
                       os::SystemErrorText(error) + ")");
    }
  }

  const std::string& last = parts.back();
  AppendUnder(path, last);
  decision.name = disk_name;
  decision.asked_name = disk_name;
  decision.path = std::move(path);
  if (!is_folder && !place.overwrite) {
    // Without --overwrite a file's own name is not looked at here: the file
    // takes it only where nothing stands, and a name it finds taken then
    // sends it to the next free one (BesideTakenName).
    decision.parts = std::move(parts);
    return decision;
  }
  const FolderTree::Node parent_node = missing ? FolderTree::kNone : place.way.TagAt(place.way.Depth());
  const FolderTree::Node target_node = missing ? FolderTree::kNone : place.folders.Find(parent_node, last);
  const os::NoFollowKind kind = missing ? os::NoFollowKind::Missing : place.way.Innermost().KindOf(last);
  decision.parts = std::move(parts);
  if (place.overwrite && !is_folder) decision.stored_name = stored_name;

  if (is_folder) {
    switch (kind) {
      case os::NoFollowKind::Missing:
        decision.target_missing = true;
        return decision;
      case os::NoFollowKind::Folder:
        // A folder of this run gets its stored times and permissions; one the
        // user had keeps its own.
        if (!place.folders.OfRun(target_node)) {
          // Met for the first time: merged into, it must be the folder itself.
          if (!place.folders.Seen(target_node)) {
            os::HeldFolder child;
            os::ErrorCode error = 0;
            if (place.way.Innermost().OpenFolder(last, child, error) == os::ChildKind::Link) {
              return LinkInTheWay(decision.path);
            }
          }
          const FolderTree::Node seen = place.folders.Add(parent_node, last);
          if (seen != FolderTree::kNone) place.folders.MarkSeen(seen);
          decision.kind = TargetDecision::Kind::KeepFolder;
        }
        return decision;
      case os::NoFollowKind::Link:
        return LinkInTheWay(decision.path);
      case os::NoFollowKind::Other:
        return FileInTheWay(decision.path);
      case os::NoFollowKind::Unknown:
        return decision;
    }
  }

  if (kind == os::NoFollowKind::Missing) {
    decision.target_missing = true;
    return decision;
  }
  if (place.overwrite && kind != os::NoFollowKind::Folder) {
    os::FileIdentity there;
    const bool identified = place.way.Innermost().IdentityOf(last, there);
    const bool ours_for_another = identified && place.written.HeldForAnotherName(there, stored_name);
    const bool journal = identified ? place.journal && place.journal->Is(there)
                                    : place.journal && place.journal->IsAt(decision.path);
    if (!ours_for_another && !journal) {
      // A link the system shows as a plain file cannot be moved aside: the
      // move would take the file it points at, outside the destination. A
      // name that cannot be resolved may be such a link, so it is not moved
      // either.
      if (kind == os::NoFollowKind::Other) {
        switch (os::WhereNameLeads(decision.path)) {
          case os::NameLeads::Here:
            break;
          case os::NameLeads::Elsewhere:
            return LinkInTheWay(decision.path);
          case os::NameLeads::Unknown:
            return Refusal(
                FormatTranslatedUtf8("덮어쓸 파일을 안전하게 비켜 두지 못했습니다: %s", decision.path.c_str()));
        }
      }
      decision.replaces_existing = true;
      return decision;
    }
  }
  // Without --overwrite, for a folder in the way even with it (moving a
  // whole folder aside and deleting it afterwards is no overwrite of a
  // file), for a file this run wrote for another entry and for the run's
  // journal, the entry gets a free name beside it.
  return BesideTakenName(place, decision, name);
}

TargetDecision BesideTakenName(const ExtractPlace& place, const TargetDecision& taken, const std::string& name) {
  const std::size_t slash = taken.name.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : taken.name.substr(0, slash + 1);
  const std::string leaf = slash == std::string::npos ? taken.name : taken.name.substr(slash + 1);
  int from = taken.free_from;
  std::string candidate = NextFreeName(place.way.Innermost(), leaf, from);
  if (candidate.empty()) {
    return Refusal(FormatTranslatedUtf8("같은 이름이 너무 많아 비켜쓸 자리가 없습니다: %s", name.c_str()));
  }
  const std::string free_name = folder + candidate;
  bool unused = false;
  TargetDecision refusal;
  if (BeyondLimits(place, SplitEntryPath(free_name, unused), free_name, name, refusal)) return refusal;
  TargetDecision decision = taken;
  decision.name = free_name;
  decision.path = JoinUnder(place.dest, free_name);
  decision.target_missing = true;
  decision.replaces_existing = false;
  decision.free_from = from;
  if (!decision.parts.empty()) decision.parts.back() = std::move(candidate);
  return decision;
}

std::string LinkInTheWayMessage(const std::string& path) { return LinkInTheWay(path).message; }

WayResult MakeWayFolders(ExtractPlace& place, ExtractUndoLog& log, TargetDecision& decision, std::string& failed_at,
                         os::ErrorCode& error) {
  const std::vector<std::size_t>& ends = decision.folder_ends;
  if (ends.empty()) return WayResult::Made;
  if (!place.way.IsOpen() && !place.way.Open(place.dest, error)) {
    failed_at = place.dest;
    return WayResult::Failed;
  }
  // The folders to make are the innermost ones of the entry's way.
  const std::size_t first_part = decision.parts.size() - 1 - ends.size();
  std::size_t first = 0;  // the outermost folder the note covers
  decision.folders_found = 0;
  while (first < ends.size()) {
    const std::vector<std::size_t> noted(ends.begin() + static_cast<std::ptrdiff_t>(first), ends.end());
    if (!NoteCreatedFolders(log, decision.path, noted)) return WayResult::JournalFailed;
    std::size_t k = first;
    bool renote = false;
    for (; k < ends.size(); ++k) {
      const std::string& name = decision.parts[first_part + k];
      const FolderTree::Node parent = place.way.TagAt(place.way.Depth());
      os::HeldFolder child;
      const os::Made made = place.way.Innermost().MakeFolder(name, child, error);
      if (made == os::Made::Made) {
        const FolderTree::Node node = place.folders.Add(parent, name);
        if (node != FolderTree::kNone) place.folders.MarkOfRun(node);
        place.way.Push(name, std::move(child), node);
        continue;
      }
      os::ErrorCode look_error = 0;
      const os::ChildKind kind = made == os::Made::Taken ? place.way.Innermost().OpenFolder(name, child, look_error)
                                                         : os::ChildKind::Failed;
      if (kind == os::ChildKind::Folder) {
        // Someone else made it meanwhile. One below a folder of the run
        // stands in the run's own; the outermost is the user's, merged into.
        const FolderTree::Node node = place.folders.Add(parent, name);
        if (k > first) {
          if (node != FolderTree::kNone) place.folders.MarkOfRun(node);
          place.way.Push(name, std::move(child), node);
          continue;
        }
        ForgetLastChange(log);
        if (node != FolderTree::kNone) place.folders.MarkSeen(node);
        place.way.Push(name, std::move(child), node);
        renote = true;
        break;
      }
      ForgetLastChange(log);
      // The note then names the folders made above the one that failed.
      failed_at = decision.path.substr(0, ends[k]);
      if (k > first) {
        const std::vector<std::size_t> made_ones(ends.begin() + static_cast<std::ptrdiff_t>(first),
                                                 ends.begin() + static_cast<std::ptrdiff_t>(k));
        if (!NoteCreatedFolders(log, failed_at, made_ones)) return WayResult::JournalFailed;
      }
      if (kind == os::ChildKind::Link) return WayResult::LinkFound;
      if (made == os::Made::Taken && kind != os::ChildKind::Failed) error = look_error;
      return WayResult::Failed;
    }
    if (!renote) return WayResult::Made;
    first = k + 1;
    decision.folders_found = first;
  }
  return WayResult::Made;
}

void NoteTargetWritten(ExtractPlace& place, const TargetDecision& decision, bool is_folder) {
  if (decision.unchecked) return;
  place.dest_missing.clear();
  if (!is_folder || decision.parts.empty() || !place.way.IsOpen()) return;
  if (place.way.Depth() + 1 != decision.parts.size()) return;
  const FolderTree::Node self = place.folders.Add(place.way.TagAt(place.way.Depth()), decision.parts.back());
  if (self == FolderTree::kNone) return;
  if (decision.target_missing) place.folders.MarkOfRun(self);
  else place.folders.MarkSeen(self);
}
