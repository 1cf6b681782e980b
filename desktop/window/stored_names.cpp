#include "desktop/window/stored_names.h"

#include <algorithm>

namespace qbzip {
namespace {

bool IsFolderEntry(const std::wstring& storedName) { return !storedName.empty() && storedName.back() == L'/'; }

// Positions of the names ending at `path` or anywhere below it, in listing
// order. Paths below P are exactly the keys from "P/" up to "P0" ('0' follows
// '/').
std::vector<std::size_t> PositionsAtOrBelow(const StoredNameIndex& index, const std::wstring& path) {
  std::vector<std::size_t> positions;
  const auto& map = index.positionsOfPath;
  if (auto exact = map.find(path); exact != map.end())
    positions.insert(positions.end(), exact->second.begin(), exact->second.end());
  for (auto it = map.lower_bound(path + L"/"), end = map.lower_bound(path + L"0"); it != end; ++it)
    positions.insert(positions.end(), it->second.begin(), it->second.end());
  std::sort(positions.begin(), positions.end());
  return positions;
}

const std::vector<std::size_t>* PositionsAt(const StoredNameIndex& index, const std::wstring& path) {
  auto found = index.positionsOfPath.find(path);
  return found == index.positionsOfPath.end() ? nullptr : &found->second;
}

// The stored name up to the end of its `components`-th non-empty component.
std::wstring CutAfterComponents(const std::wstring& storedName, std::size_t components) {
  std::size_t seen = 0;
  for (std::size_t k = 0; k < storedName.size(); ++k) {
    if (storedName[k] == L'/') continue;
    const std::size_t end = std::min(storedName.find(L'/', k), storedName.size());
    if (++seen == components) return storedName.substr(0, end);
    k = end;
  }
  return storedName;
}

}  // namespace

std::wstring TreePathOfStoredName(const std::wstring& storedName) {
  // Most stored names are their own path: no empty component anywhere.
  if (!storedName.empty() && storedName.front() != L'/' && storedName.back() != L'/' &&
      storedName.find(L"//") == std::wstring::npos)
    return storedName;
  std::wstring path;
  for (const std::wstring& part : SplitEntryPath(storedName)) {
    if (!path.empty()) path += L'/';
    path += part;
  }
  return path;
}

StoredNameIndex IndexStoredNames(const std::vector<std::wstring>& storedNames) {
  StoredNameIndex index;
  for (std::size_t k = 0; k < storedNames.size(); ++k) AddStoredName(index, storedNames[k], k);
  return index;
}

void AddStoredName(StoredNameIndex& index, const std::wstring& storedName, std::size_t position) {
  std::wstring path = TreePathOfStoredName(storedName);
  if (!path.empty()) index.positionsOfPath[std::move(path)].push_back(position);
}

std::vector<std::wstring> StoredNamesOfRows(const StoredNameIndex& index, const std::vector<std::wstring>& storedNames,
                                            const std::vector<const ListRow*>& rows) {
  std::vector<std::wstring> names;
  std::vector<bool> taken(storedNames.size(), false);
  for (const ListRow* row : rows) {
    std::vector<std::size_t> positions;
    if (row->isFolder) {
      positions = PositionsAtOrBelow(index, row->path);
    } else if (const std::vector<std::size_t>* exact = PositionsAt(index, row->path)) {
      positions = *exact;
    }
    if (positions.empty()) {
      // Not a row of this listing's tree; its path is the best name left,
      // and a selection must never turn into "no entries" (the whole archive).
      if (std::find(names.begin(), names.end(), row->path) == names.end()) names.push_back(row->path);
      continue;
    }
    for (std::size_t position : positions) {
      if (position >= storedNames.size() || taken[position]) continue;
      taken[position] = true;
      names.push_back(storedNames[position]);
    }
  }
  return names;
}

std::wstring StoredNameOfRow(const StoredNameIndex& index, const std::vector<std::wstring>& storedNames,
                             const ListRow& row) {
  if (!row.isFolder) {
    if (const std::vector<std::size_t>* exact = PositionsAt(index, row.path)) {
      for (auto it = exact->rbegin(); it != exact->rend(); ++it)
        if (*it < storedNames.size() && !IsFolderEntry(storedNames[*it])) return storedNames[*it];
    }
  }
  const std::vector<std::size_t> positions = PositionsAtOrBelow(index, row.path);
  if (positions.empty() || positions.front() >= storedNames.size()) return row.path;
  return CutAfterComponents(storedNames[positions.front()], SplitEntryPath(row.path).size());
}

}  // namespace qbzip
