#include "engine/only_selection.h"

bool OnlySelection::Add(const std::string& item) {
  if (!positions_.emplace(item, static_cast<int>(items_.size())).second) return false;
  items_.push_back(item);
  return true;
}

int OnlySelection::Match(std::string_view key) const {
  int first = -1;
  const auto consider = [&](std::string_view name) {
    const auto found = positions_.find(name);
    if (found != positions_.end() && (first < 0 || found->second < first)) first = found->second;
  };
  consider(key);
  // An item the key lies below is the key up to one of its slashes.
  for (std::size_t slash = key.find('/'); slash != std::string_view::npos; slash = key.find('/', slash + 1))
    consider(key.substr(0, slash));
  return first;
}
