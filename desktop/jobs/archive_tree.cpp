/*
 * Turns an archive's flat listing into a tree of folders and files and answers the questions the
 * views ask of it. TreeBuilder::Add files each entry under its parents, creating missing folders
 * on the way, and Finish adds up the folder totals and hands the tree over. SubfoldersOf and
 * FolderRows then find a folder by its slash-separated path and copy its children into rows. A
 * node keeps its children twice, in a map for lookup by name and in childNames for the order of
 * arrival, and both must name the same children. DragOutPaths and SingleRootOf need no tree and
 * work on entry names alone.
 */
#include "desktop/jobs/archive_tree.h"

#include "catalogue/translator.h"
#include "desktop/jobs/disk_entry_name.h"
#include "desktop/jobs/list_row_order.h"
#include "desktop/jobs/text_case.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace qbzip {
namespace {

std::unique_ptr<Node> NewNode(std::wstring name, bool isFolder) {
  auto node = std::make_unique<Node>();
  node->name = std::move(name);
  node->isFolder = isFolder;
  return node;
}

// A node with children counts as a folder even when a file entry of the same name has cleared its
// isFolder.
bool HasFolderChild(const Node& node) {
  for (const auto& [name, child] : node.children)
    if (child->isFolder || !child->children.empty()) return true;
  return false;
}

// Works from the bottom up: a child's totals must be final before its parent adds them. Two files
// of 10 and 20 bytes, packed to 5 and unknown (-1), give their folder size 30, fileCount 2 and
// csize -1.
void FinishTree(Node& node) {
  if (!node.isFolder) {
    node.fileCount = 0;
    return;
  }
  std::int64_t size = 0, files = 0, csize = 0;
  bool csizeKnown = true;
  // Sums do not depend on the order: the map is walked, not looked up by name.
  for (auto& [name, owned] : node.children) {
    Node& child = *owned;
    FinishTree(child);
    size += child.size;
    // Folders contribute the files below them and are not counted themselves.
    files += child.isFolder ? child.fileCount : 1;
    // One unknown packed size makes the folder's total unknown, since a partial sum would look
    // like a real one.
    if (child.csize < 0) csizeKnown = false;
    else csize += child.csize;
  }
  node.size = size;
  node.fileCount = files;
  node.csize = csizeKnown ? csize : -1;
  node.mtime = 0;
}

std::wstring ChildPath(const std::wstring& folderPath, const std::wstring& name) {
  // The root's path is empty, so its children get no leading slash.
  return folderPath.empty() ? name : folderPath + L"/" + name;
}

// Makes one key per row up front, so the key maker runs once per row and not twice per comparison.
// Row indexes are sorted instead of the rows, which keeps rows[k] and keys[k] paired throughout.
void SortRowsByCollationKey(std::vector<ListRow>& rows, int column, int direction,
                            const CollationKeyMaker& collationKey) {
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  for (const ListRow& row : rows) keys.push_back(collationKey(column == 0 ? row.name : row.typeText));
  std::vector<std::size_t> order(rows.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return ListRowLessByCollationKey(rows[a], keys[a], rows[b], keys[b], direction);
  });
  std::vector<ListRow> sorted;
  sorted.reserve(rows.size());
  // The order holds each index once, so no row is read after it was moved away.
  for (std::size_t k : order) sorted.push_back(std::move(rows[k]));
  rows = std::move(sorted);
}

bool EndsWithSlash(const std::wstring& name) { return !name.empty() && name.back() == L'/'; }

}  // namespace

std::vector<std::wstring> SplitEntryPath(const std::wstring& name) {
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  // "a//b/" gives "a" and "b": an empty piece is passed over. The start passes the end of the text
  // after the last piece, which ends the loop, for an empty name too.
  while (start <= name.size()) {
    std::size_t end = name.find(L'/', start);
    if (end == std::wstring::npos) end = name.size();
    if (end > start) parts.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::unique_ptr<Node> BuildTree(const std::vector<ListedEntry>& entries) {
  TreeBuilder builder;
  for (const ListedEntry& entry : entries) builder.Add(entry);
  return builder.Finish();
}

std::size_t TreeBuilder::ChildKeyHash::operator()(const ChildKey& key) const {
  // The parent takes part so that a name found in many folders, such as readme.txt, does not give
  // one and the same hash everywhere.
  return std::hash<std::wstring_view>()(key.name) ^ (std::hash<const Node*>()(key.parent) * 0x9E3779B97F4A7C15ull);
}

TreeBuilder::TreeBuilder() : root_(NewNode(L"", true)) {}

// Finds or creates the child. The flag `isFolder` matters for a new node alone; an existing one
// keeps its kind, and Add changes that where needed.
Node* TreeBuilder::ChildOf(Node& parent, std::wstring_view name, bool isFolder) {
  if (auto found = childIndex_.find(ChildKey{&parent, name}); found != childIndex_.end()) return found->second;
  std::unique_ptr<Node> node = NewNode(std::wstring(name), isFolder);
  // Taken before the node is moved into the map; the Node itself stays at its address, so the
  // pointer remains good.
  Node* child = node.get();
  parent.childNames.push_back(child->name);
  // Listings mostly come sorted, and then the new name goes last: the hint
  // makes that insertion constant time (a wrong hint costs a plain insert).
  parent.children.emplace_hint(parent.children.end(), child->name, std::move(node));
  // The key views the node's own name, not the caller's text, which may be gone after Add. The
  // name must therefore not change while the index is in use.
  childIndex_.emplace(ChildKey{&parent, child->name}, child);
  return child;
}

// "a/b/c.txt" makes the folders a and b where missing, then the file c.txt with the entry's sizes
// and time. "a/b/" makes the same folders and takes no sizes from the entry, as Finish computes
// them.
void TreeBuilder::Add(const ListedEntry& entry) {
  const std::wstring& name = entry.name;
  const bool folderEntry = EndsWithSlash(name);
  // The components are the non-empty pieces between slashes (SplitEntryPath),
  // walked in place; the last one ends where the trailing slashes begin.
  const std::size_t lastEnd = name.find_last_not_of(L'/') + 1;  // 0 for no component at all
  Node* current = root_.get();
  std::size_t start = 0;
  while (start < lastEnd) {
    // The minimum also covers a search that finds no slash, since npos is larger than any lastEnd.
    const std::size_t end = std::min(name.find(L'/', start), lastEnd);
    if (end == start) {
      ++start;
      continue;
    }
    const bool last = end == lastEnd;
    Node* next = ChildOf(*current, std::wstring_view(name).substr(start, end - start), !last || folderEntry);
    // The node may exist already, from an earlier entry of the same name or as the parent of one.
    // The latest file entry decides its kind, sizes and time.
    if (last && !folderEntry) {
      next->isFolder = false;
      next->size = entry.size;
      next->csize = entry.csize;
      next->mtime = entry.mtime;
    }
    current = next;
    start = end + 1;
  }
}

std::unique_ptr<Node> TreeBuilder::Finish() {
  // The index points into the nodes that are about to leave, so it goes first. With the fresh root
  // below, the builder can then take another listing.
  childIndex_.clear();
  std::unique_ptr<Node> root = std::move(root_);
  root_ = NewNode(L"", true);
  FinishTree(*root);
  return root;
}

const Node* FindChild(const Node& node, const std::wstring& name) {
  auto found = node.children.find(name);
  return found == node.children.end() ? nullptr : found->second.get();
}

// An empty path names the root, and a missing component gives null. The pointer belongs to the
// tree and is good as long as the tree lives.
const Node* NodeAtPath(const Node* root, const std::wstring& path) {
  if (root == nullptr || path.empty()) return root;
  const Node* node = root;
  for (const std::wstring& part : SplitEntryPath(path)) {
    node = FindChild(*node, part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

std::vector<SubfolderRow> SubfoldersOf(const Node& root, const std::wstring& folderPath) {
  std::vector<SubfolderRow> rows;
  const Node* folder = NodeAtPath(&root, folderPath);
  if (folder == nullptr) return rows;
  // In order of arrival, not in the map's order. The at() finds each name because ChildOf adds to
  // both containers together.
  for (const std::wstring& name : folder->childNames) {
    const Node& child = *folder->children.at(name);
    if (!child.isFolder && child.children.empty()) continue;
    SubfolderRow row;
    row.path = ChildPath(folderPath, name);
    row.name = child.name;
    row.hasSubfolders = HasFolderChild(child);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Copies the folder's children that pass the filter into rows and sorts them, by collation keys
// where a maker is given and the column holds text, otherwise by ListRowLess. An unknown folder
// gives no rows.
std::vector<ListRow> FolderRows(const Node& root, const std::wstring& folderPath, const std::wstring& filter,
                                int column, int direction, const TextComparison& compare,
                                const TypeNameProvider& typeName, const CollationKeyMaker& collationKey) {
  std::vector<ListRow> rows;
  const Node* folder = NodeAtPath(&root, folderPath);
  if (folder == nullptr) return rows;
  rows.reserve(folder->childNames.size());
  const std::wstring folderText = Translate(L"폴더");
  // TypeText depends on the text after the last dot alone: one translation
  // per extension, not one per file of a folder of thousands.
  std::unordered_map<std::wstring, std::wstring> typeTextOfExtension;
  for (const std::wstring& name : folder->childNames) {
    const Node& child = *folder->children.at(name);
    // The name is lowered but the filter is not: it has to arrive in lower case to match.
    if (!filter.empty() && LowerCasedText(child.name).find(filter) == std::wstring::npos) continue;
    ListRow row;
    row.path = ChildPath(folderPath, name);
    row.name = child.name;
    row.isFolder = child.isFolder;
    row.size = child.size;
    row.fileCount = child.isFolder ? child.fileCount : 0;
    row.csize = child.csize;
    row.mtime = child.mtime;
    if (child.isFolder) {
      row.typeText = folderText;
    } else {
      const std::size_t dot = child.name.rfind(L'.');
      // The key keeps its dot, so "name." (key ".") and a name without a dot (empty key) are
      // separate entries.
      std::wstring extension = dot == std::wstring::npos ? std::wstring() : child.name.substr(dot);
      auto known = typeTextOfExtension.find(extension);
      if (known == typeTextOfExtension.end())
        known = typeTextOfExtension.emplace(std::move(extension), TypeText(child)).first;
      row.typeText = known->second;
      // Asked for every file row, as the provider sees the whole node and not just its extension.
      // An empty answer leaves the general text in place.
      if (typeName) {
        std::wstring provided = typeName(child);
        if (!provided.empty()) row.typeText = std::move(provided);
      }
    }
    rows.push_back(std::move(row));
  }
  if (collationKey && IsTextSortKey(column)) {
    SortRowsByCollationKey(rows, column, direction, collationKey);
    return rows;
  }
  // Stable, so rows that compare equal stay in the order of the listing.
  std::stable_sort(rows.begin(), rows.end(), [&](const ListRow& a, const ListRow& b) {
    return ListRowLess(a, b, column, direction, compare);
  });
  return rows;
}

// "photo.jpg" gives the JPG text. An extension with anything but ASCII letters and digits, an
// empty one or none at all gives the plain word for a file.
std::wstring TypeText(const Node& file) {
  std::size_t dot = file.name.rfind(L'.');
  if (dot != std::wstring::npos && dot + 1 < file.name.size()) {
    std::wstring extension = file.name.substr(dot + 1);
    bool plain = true;
    for (wchar_t& c : extension) {
      bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
      if (!letter && !(c >= L'0' && c <= L'9')) plain = false;
      if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    if (plain) return FormatTranslated(L"%ls 파일", extension.c_str());
  }
  return Translate(L"파일");
}

std::wstring FormatSize(std::int64_t bytes) {
  if (bytes < 1024) return std::to_wstring(bytes) + L" B";
  static const wchar_t* const kUnits[] = {L"KB", L"MB", L"GB", L"TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // Stops at the last unit, so larger values stay in TB. 1536 bytes come out as "1.5 KB" and
  // 153600 as "150 KB", without a decimal from 100 on.
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  wchar_t text[64];
  std::swprintf(text, std::size(text), value >= 100.0 ? L"%.0f %ls" : L"%.1f %ls", value, kUnits[unit]);
  return text;
}

std::vector<std::wstring> DragOutPaths(const std::wstring& rootFolder, const std::vector<std::wstring>& entryNames) {
  std::wstring root = rootFolder;
  while (!root.empty() && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
  std::vector<std::wstring> paths;
  std::set<std::wstring> seen;
  for (const std::wstring& name : entryNames) {
    if (name.empty()) continue;
    std::wstring path = root;
    bool refused = false;
    std::size_t start = 0;
    while (start <= name.size() && !refused) {
      std::size_t end = name.find_first_of(L"/\\", start);
      if (end == std::wstring::npos) end = name.size();
      std::wstring part = name.substr(start, end - start);
      start = end + 1;
      // The engine's disk writer drops "." components when it writes.
      if (part.empty() || part == L".") continue;
      // One such component drops the whole entry, and the others go on. ".." would climb out of
      // the folder, a colon means a drive or a stream to Windows, and a dot or space at the end is
      // normally stripped by Windows, so the path would name something else.
      if (part == L".." || part.find(L':') != std::wstring::npos || part.back() == L'.' || part.back() == L' ') {
        refused = true;
        break;
      }
      // The file the engine writes for this component: a device name, a
      // character Windows refuses or a control character is written under
      // another name, and the path must name that file.
      path += L'\\';
      path += EngineDiskName(part);
    }
    // A name made of separators and "." alone adds nothing and would stand for the root folder
    // itself.
    if (refused || path.size() <= root.size()) continue;
    // "a/b" and "a/b/" lead to the same path, which is listed once, at its first place.
    if (seen.insert(path).second) paths.push_back(path);
  }
  return paths;
}

// The one top folder that holds all entries, or empty. "photos/" with "photos/a.jpg" gives
// "photos"; "a/x" with "b/y" gives nothing.
std::wstring SingleRootOf(const std::vector<std::wstring>& entryNames) {
  // Two lists are needed: this one keeps trailing slashes, by which the last check tells a folder
  // entry from a possible file, while the trimmed one serves the comparisons.
  std::vector<std::wstring> normalised;  // A
  for (std::wstring name : entryNames) {
    std::replace(name.begin(), name.end(), L'\\', L'/');
    if (name.size() > 1 && name.compare(0, 2, L"./") == 0) name.erase(0, 2);
    if (!name.empty()) normalised.push_back(std::move(name));
  }
  std::vector<std::wstring> trimmed;  // B
  for (std::wstring name : normalised) {
    while (!name.empty() && name.back() == L'/') name.pop_back();
    if (!name.empty()) trimmed.push_back(std::move(name));
  }
  if (trimmed.empty()) return {};
  auto topOf = [](const std::wstring& name) { return name.substr(0, name.find(L'/')); };
  const std::wstring top = topOf(trimmed.front());
  for (const std::wstring& name : trimmed)
    if (topOf(name) != top) return {};
  if (top == L"." || top == L"..") return {};
  const std::wstring topFolder = top + L"/";
  // The top folder's own entry, trimmed to the bare name, is shorter than `topFolder` and does not
  // count as content.
  bool somethingInside = false;
  for (const std::wstring& name : trimmed)
    if (name.size() > topFolder.size() && name.compare(0, topFolder.size(), topFolder) == 0) somethingInside = true;
  if (!somethingInside) return {};
  // An entry named the top itself without a slash may be a file: stripping
  // the top would skip that file, so such a top is no root, even when a
  // folder entry of the same name is there too.
  for (const std::wstring& name : normalised)
    if (name == top) return {};
  return top;
}

}  // namespace qbzip
