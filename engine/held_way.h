// The folders an extraction holds on the way from its destination to the
// folder of the entry at hand: the destination first, then one held folder
// per component. Only the current way is held, so a large tree costs no more
// handles than its depth; the next entry keeps the part of the way it shares
// (an archive of many files in few folders opens each folder about once).
#pragma once

#include "engine/os/held_folder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class HeldWay {
 public:
  // Holds the destination (links on the way to it followed: the user's
  // choice). False when it cannot be opened.
  bool Open(const std::string& dest, os::ErrorCode& error);
  bool IsOpen() const { return !steps_.empty(); }

  // Folders held below the destination.
  std::size_t Depth() const { return steps_.empty() ? 0 : steps_.size() - 1; }
  // The folder at `depth` (0: the destination) and the name it was held by.
  const os::HeldFolder& At(std::size_t depth) const { return steps_[depth].folder; }
  const os::HeldFolder& Innermost() const { return steps_.back().folder; }
  const std::string& NameAt(std::size_t depth) const { return steps_[depth].name; }
  // A number the caller keeps with each step (the extraction's folder node).
  std::uint32_t TagAt(std::size_t depth) const { return steps_[depth].tag; }

  // How many leading `names` (up to `count`) the way holds already.
  std::size_t Shared(const std::vector<std::string>& names, std::size_t count) const;
  // Lets go of the folders below `depth`.
  void CutTo(std::size_t depth);
  // Holds `folder`, the child `name` of the innermost one.
  void Push(const std::string& name, os::HeldFolder folder, std::uint32_t tag);

  // Holds the existing folders `names[0..count)` below the destination,
  // reusing what the way holds, never making one. Folder when all are held;
  // else what stands at the first one not held (Depth() then says how many
  // are).
  os::ChildKind Reach(const std::vector<std::string>& names, std::size_t count, os::ErrorCode& error);

  // How the disk spells the held way's folders below the destination, "/"
  // between them (natively their names).
  std::string Spelling() const;

 private:
  struct Step {
    std::string name;
    os::HeldFolder folder;
    std::uint32_t tag = 0;
  };
  std::vector<Step> steps_;
};

// The components of a "/"-separated name below the destination.
std::vector<std::string> SplitBelow(const std::string& name);

// The first "<stem> (<n>)<extension>" for `leaf`, n from `from` on, at which
// nothing stands in `folder` (a link, dangling or not, stands there), and
// `from` past it; empty when there is none up to a bound, against a folder
// filled with such names or a system that refuses every one.
std::string NextFreeName(const os::HeldFolder& folder, const std::string& leaf, int& from);
