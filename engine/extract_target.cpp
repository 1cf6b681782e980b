#include "engine/extract_target.h"

#include "catalogue/translator.h"
#include "engine/entry_names.h"
#include "engine/os/link_status.h"
#include "engine/os/os.h"
#include "engine/paths.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// The entry's path components as the disk writer sees them: empty and "."
// components fall away (the writer drops them too), so the checks below are
// about the very path that gets written.
std::vector<std::string> SplitEntryPath(const std::string& name, bool& climbs) {
  std::vector<std::string> parts;
  climbs = false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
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
  if (!dest.empty() && IsSeparator(dest.back())) return dest + name;
  return dest + "/" + name;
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

// The destination and the folders above it, links followed (a destination
// reached through a link is the user's choice). Missing folders are made by
// the disk writer, which would delete a file standing in their place.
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

ExtractPlace MakeExtractPlace(const std::string& utf8_dest, bool overwrite) {
  ExtractPlace place;
  place.dest = utf8_dest;
  while (place.dest.size() > 1 && IsSeparator(place.dest.back())) place.dest.pop_back();
  place.overwrite = overwrite;
  return place;
}

TargetDecision DecideTarget(ExtractPlace& place, const std::string& name, bool is_folder) {
  bool climbs = false;
  std::vector<std::string> parts = SplitEntryPath(name, climbs);
  if (climbs) {
    // The disk writer refuses every path with a ".." component; nothing may
    // be looked up, moved or renamed outside the destination on its behalf.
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

  // In the Windows build the writer would change some characters and names;
  // the checks, the backups and the name handed to the writer all use the
  // name it actually writes.
  parts = SplitEntryPath(DiskEntryName(JoinParts(parts, parts.size())), climbs);
  if (parts.empty()) {
    TargetDecision decision;
    decision.kind = TargetDecision::Kind::Skip;
    return decision;
  }
  std::string disk_name = JoinParts(parts, parts.size());

  TargetDecision decision;
  if (!place.dest_checked) {
    std::string in_the_way;
    if (!CheckDestination(place, in_the_way)) return FileInTheWay(in_the_way);
  }
  bool dest_exists = place.dest_missing.empty();
  decision.new_folders = place.dest_missing;

  // Every folder on the way below the destination: a file or a link there
  // would be replaced (or followed) by the writer.
  std::string parent = place.dest;
  bool missing = !dest_exists;
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    parent = JoinUnder(parent, parts[k]);
    if (missing) {
      decision.new_folders.push_back(parent);
      continue;
    }
    if (place.folders_seen.count(parent)) continue;
    switch (os::KindOfPathNoFollow(parent)) {
      case os::NoFollowKind::Folder:
        place.folders_seen.insert(parent);
        break;
      case os::NoFollowKind::Missing:
        missing = true;
        decision.new_folders.push_back(parent);
        break;
      case os::NoFollowKind::Link:
        return LinkInTheWay(parent);
      case os::NoFollowKind::Other:
        return FileInTheWay(parent);
      case os::NoFollowKind::Unknown:
        break;  // unreadable: the writer reports what it cannot do
    }
  }

  std::string target = JoinUnder(parent, parts.back());
  os::NoFollowKind kind = missing ? os::NoFollowKind::Missing
                          : place.folders_seen.count(target) ? os::NoFollowKind::Folder
                                                             : os::KindOfPathNoFollow(target);
  decision.name = disk_name;
  decision.path = target;

  if (is_folder) {
    switch (kind) {
      case os::NoFollowKind::Missing:
        decision.target_missing = true;
        return decision;
      case os::NoFollowKind::Folder:
        // A folder of this run gets its stored times and permissions; one the
        // user had keeps its own.
        if (!place.folders_of_run.count(target)) {
          place.folders_seen.insert(target);
          decision.kind = TargetDecision::Kind::KeepFolder;
        }
        return decision;
      case os::NoFollowKind::Link:
        return LinkInTheWay(target);
      case os::NoFollowKind::Other:
        return FileInTheWay(target);
      case os::NoFollowKind::Unknown:
        return decision;
    }
  }

  if (kind == os::NoFollowKind::Missing) {
    decision.target_missing = true;
    return decision;
  }
  if (place.overwrite && kind != os::NoFollowKind::Folder) {
    decision.replaces_existing = true;
    return decision;
  }
  // Without --overwrite, and for a folder in the way even with it (moving a
  // whole folder aside and deleting it afterwards is no overwrite of a
  // file), the entry gets a free name beside it.
  std::string free_name = FreeTargetName(place.dest, disk_name);
  if (free_name.empty()) {
    return Refusal(FormatTranslatedUtf8("같은 이름이 너무 많아 비켜쓸 자리가 없습니다: %s", name.c_str()));
  }
  std::string free_path = JoinUnder(place.dest, free_name);
  // The free-name search follows links; a link whose target is gone still
  // stands there and the writer would remove it.
  if (os::KindOfPathNoFollow(free_path) != os::NoFollowKind::Missing) return LinkInTheWay(free_path);
  decision.name = free_name;
  decision.path = free_path;
  decision.target_missing = true;
  return decision;
}

void NoteTargetWritten(ExtractPlace& place, const TargetDecision& decision, bool is_folder) {
  if (decision.unchecked) return;
  place.dest_missing.clear();
  for (const std::string& folder : decision.new_folders) {
    place.folders_seen.insert(folder);
    place.folders_of_run.insert(folder);
  }
  if (is_folder) {
    place.folders_seen.insert(decision.path);
    if (decision.target_missing) place.folders_of_run.insert(decision.path);
  }
}
