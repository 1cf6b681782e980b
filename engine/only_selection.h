// The items a delete's selection names (--only, --only-stdin): each once, in
// the order first given, and which of them an entry falls under. An entry's
// own name and the folders above it are looked up, so matching costs the
// length of the entry's name, not the length of the selection.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class OnlySelection {
 public:
  // Adds a normalised item; false when the selection holds it already (it
  // keeps its first place).
  bool Add(const std::string& item);
  const std::vector<std::string>& Items() const { return items_; }
  // Position of the first item that is the key, or a folder the key lies
  // below; -1 when none is.
  int Match(std::string_view key) const;

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::vector<std::string> items_;
  std::unordered_map<std::string, int, TextHash, std::equal_to<>> positions_;
};
