#include "engine/extract_target.h"

#include "catalogue/translator.h"
#include "engine/entry_names.h"
#include "engine/os/file_identity.h"
#include "engine/os/link_status.h"
#include "engine/os/os.h"
#include "engine/paths.h"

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
  stored_names_[file] = stored_name;
}

bool WrittenFiles::HeldForAnotherName(const std::string& path, const std::string& stored_name) const {
  if (stored_names_.empty()) return false;
  os::FileIdentity file;
  if (!os::IdentityOfPath(path, file)) return false;
  const auto found = stored_names_.find(file);
  return found != stored_names_.end() && found->second != stored_name;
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

  // Every folder on the way below the destination: a file or a link there
  // would be followed on the way. One path grows along the
  // way; the folders to be made are kept as places in it.
  std::string path = place.dest;
  FolderTree::Node node = missing ? FolderTree::kNone : FolderTree::kDestination;
  decision.known_node = node;
  decision.first_unknown = 0;
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    AppendUnder(path, parts[k]);
    if (missing) {
      decision.folder_ends.push_back(path.size());
      continue;
    }
    const FolderTree::Node known = place.folders.Find(node, parts[k]);
    if (place.folders.Seen(known)) {
      node = known;
      decision.known_node = node;
      decision.first_unknown = k + 1;
      continue;
    }
    switch (os::KindOfPathNoFollow(path)) {
      case os::NoFollowKind::Folder:
        // A link the system shows as a folder: writing would go through it.
        if (os::WhereNameLeads(path) == os::NameLeads::Elsewhere) return LinkInTheWay(path);
        node = place.folders.Add(node, parts[k]);
        if (node != FolderTree::kNone) place.folders.MarkSeen(node);
        decision.known_node = node;
        decision.first_unknown = k + 1;
        break;
      case os::NoFollowKind::Missing:
        missing = true;
        decision.folder_ends.push_back(path.size());
        break;
      case os::NoFollowKind::Link:
        return LinkInTheWay(path);
      case os::NoFollowKind::Other:
        return FileInTheWay(path);
      case os::NoFollowKind::Unknown:
        node = FolderTree::kNone;  // unreadable: the making reports what it cannot do
        decision.known_node = node;
        break;
    }
  }

  const std::string& last = parts.back();
  AppendUnder(path, last);
  const FolderTree::Node target_node = missing ? FolderTree::kNone : place.folders.Find(node, last);
  os::NoFollowKind kind = missing                               ? os::NoFollowKind::Missing
                          : place.folders.Seen(target_node) ? os::NoFollowKind::Folder
                                                                : os::KindOfPathNoFollow(path);
  decision.name = disk_name;
  decision.path = std::move(path);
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
          if (!place.folders.Seen(target_node) &&
              os::WhereNameLeads(decision.path) == os::NameLeads::Elsewhere) {
            return LinkInTheWay(decision.path);
          }
          const FolderTree::Node seen = place.folders.Add(node, last);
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
  if (place.overwrite && kind != os::NoFollowKind::Folder &&
      !place.written.HeldForAnotherName(decision.path, stored_name) &&
      !(place.journal && place.journal->IsAt(decision.path))) {
    // A link the system shows as a plain file cannot be moved aside: the
    // move would take the file it points at, outside the destination. A name
    // that cannot be resolved may be such a link, so it is not moved either.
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
  // Without --overwrite, for a folder in the way even with it (moving a
  // whole folder aside and deleting it afterwards is no overwrite of a
  // file), for a file this run wrote for another entry and for the run's
  // journal, the entry gets a free name beside it.
  return BesideTakenName(place, decision, name);
}

TargetDecision BesideTakenName(const ExtractPlace& place, const TargetDecision& taken, const std::string& name) {
  std::string free_name = FreeTargetName(place.dest, taken.name);
  if (free_name.empty()) {
    return Refusal(FormatTranslatedUtf8("같은 이름이 너무 많아 비켜쓸 자리가 없습니다: %s", name.c_str()));
  }
  std::string free_path = JoinUnder(place.dest, free_name);
  bool unused = false;
  TargetDecision refusal;
  if (BeyondLimits(place, SplitEntryPath(free_name, unused), free_name, name, refusal)) return refusal;
  // The free-name search follows links; a link whose target is gone still
  // stands there.
  if (os::KindOfPathNoFollow(free_path) != os::NoFollowKind::Missing) return LinkInTheWay(free_path);
  TargetDecision decision = taken;
  decision.name = free_name;
  decision.path = free_path;
  decision.target_missing = true;
  decision.replaces_existing = false;
  return decision;
}

void NoteTargetWritten(ExtractPlace& place, const TargetDecision& decision, bool is_folder) {
  if (decision.unchecked) return;
  const bool dest_was_missing = !place.dest_missing.empty();
  place.dest_missing.clear();
  // The folders made on the way, from the last one known down.
  FolderTree::Node node = dest_was_missing ? FolderTree::kDestination : decision.known_node;
  const std::size_t from = dest_was_missing ? 0 : decision.first_unknown;
  if (decision.parts.empty()) return;
  for (std::size_t k = from; k + 1 < decision.parts.size() && node != FolderTree::kNone; ++k) {
    node = place.folders.Add(node, decision.parts[k]);
    if (node == FolderTree::kNone) break;
    if (k - from < decision.folders_found) place.folders.MarkSeen(node);
    else place.folders.MarkOfRun(node);
  }
  if (is_folder && node != FolderTree::kNone) {
    const FolderTree::Node self = place.folders.Add(node, decision.parts.back());
    if (decision.target_missing) place.folders.MarkOfRun(self);
    else place.folders.MarkSeen(self);
  }
}
