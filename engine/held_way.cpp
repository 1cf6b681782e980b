/*
 * Keeps a chain of open folders from a destination downwards and moves it between entries by
 * cutting back to the common part, then opening the rest child by child. The first step is the
 * destination, with no name, so names[i] matches steps_[i + 1]. Open must succeed before Reach can
 * hold anything.
 */
#include "engine/held_way.h"

bool HeldWay::Open(const std::string& dest, os::ErrorCode& error) {
  steps_.clear();
  Step step;
  if (!step.folder.Open(dest, error)) return false;
  steps_.push_back(std::move(step));
  return true;
}

std::size_t HeldWay::Shared(const std::vector<std::string>& names, std::size_t count) const {
  std::size_t shared = 0;
  while (shared < count && shared < Depth() && steps_[shared + 1].name == names[shared]) ++shared;
  return shared;
}

void HeldWay::CutTo(std::size_t depth) {
  if (steps_.size() > depth + 1) steps_.resize(depth + 1);
}

void HeldWay::Push(const std::string& name, os::HeldFolder folder, std::uint32_t tag) {
  steps_.push_back({name, std::move(folder), tag});
}

os::ChildKind HeldWay::Reach(const std::vector<std::string>& names, std::size_t count, os::ErrorCode& error) {
  if (steps_.empty()) return os::ChildKind::Failed;
  // With a/b/c held and a/d wanted, Shared gives 1: b and c are released, and only d is opened.
  CutTo(Shared(names, count));
  while (Depth() < count) {
    os::HeldFolder child;
    const std::string& name = names[Depth()];
    const os::ChildKind kind = Innermost().OpenFolder(name, child, error);
    // Folders opened before this one stay held, so Depth() is the index of the name that stopped
    // the walk.
    if (kind != os::ChildKind::Folder) return kind;
    Push(name, std::move(child), 0);
  }
  return os::ChildKind::Folder;
}

std::string HeldWay::Spelling() const {
  std::string spelled;
  for (std::size_t depth = 1; depth < steps_.size(); ++depth) {
    std::string part;
    if (!steps_[depth - 1].folder.SpellingOf(steps_[depth].name, part)) part = steps_[depth].name;
    if (!spelled.empty()) spelled += '/';
    spelled += part;
  }
  return spelled;
}

std::vector<std::string> SplitBelow(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= name.size()) {
    std::size_t slash = name.find('/', from);
    if (slash == std::string::npos) slash = name.size();
    // Empty components are dropped: "/a//b/" gives a and b.
    if (slash > from) parts.push_back(name.substr(from, slash - from));
    from = slash + 1;
  }
  return parts;
}

std::string NextFreeName(const os::HeldFolder& folder, const std::string& leaf, int& from) {
  constexpr int kLastNumber = 99999;
  const std::size_t dot = leaf.find_last_of('.');
  // A leading dot starts no extension: ".profile" becomes ".profile (1)", while "a.tar.gz" becomes
  // "a.tar (1).gz".
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? leaf.substr(0, dot) : leaf;
  const std::string extension = has_extension ? leaf.substr(dot) : std::string();
  for (; from <= kLastNumber; ++from) {
    std::string candidate = stem + " (" + std::to_string(from) + ")" + extension;
    if (folder.KindOf(candidate) != os::NoFollowKind::Missing) continue;
    // The return skips the loop's own increment.
    ++from;
    return candidate;
  }
  return {};
}
