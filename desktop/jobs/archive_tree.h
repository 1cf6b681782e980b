// The archive as folders and files: a tree of Node records built from the
// engine's flat listing, with each folder's totals, and the questions the
// main window, drag-out and the extract jobs ask of it. Nothing here draws.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "desktop/jobs/list_row_order.h"

namespace qbzip {

// One entry of a listing, as the engine reports it.
struct ListedEntry {
  std::wstring name;         // "/"-separated; a trailing "/" marks a folder entry
  std::int64_t size = 0;
  std::int64_t csize = -1;   // -1: unknown
  std::int64_t mtime = 0;
};

struct Node {
  std::wstring name;          // the component; empty for the root
  bool isFolder = true;
  std::int64_t size = 0;      // a folder's: the sum of its children's
  std::int64_t fileCount = 0; // files below a folder, at every depth; 0 for a file
  std::int64_t csize = -1;    // a folder's: the sum, or -1 when any child's is unknown
  std::int64_t mtime = 0;     // 0 for folders
  std::vector<std::wstring> childNames;                   // in the order first met
  std::map<std::wstring, std::unique_ptr<Node>> children;  // lookup by exact name
};

// A child folder, for the folder tree view.
struct SubfolderRow {
  std::uintptr_t viewItem = 0;  // the view's own item handle; 0 here
  std::wstring path;            // from the root, joined with "/"
  std::wstring name;
  bool hasSubfolders = false;
};

// A text's collation key under a TextComparison: comparing two keys byte by
// byte gives the comparison's order.
using CollationKeyMaker = std::function<std::string(const std::wstring&)>;
// May return a type text for a file node; an empty answer keeps TypeText's.
using TypeNameProvider = std::function<std::wstring(const Node&)>;

// Cuts at every "/" and drops empty pieces ("a//b/" gives a, b); a backslash
// is an ordinary character, "." and ".." are names.
std::vector<std::wstring> SplitEntryPath(const std::wstring& name);

std::unique_ptr<Node> BuildTree(const std::vector<ListedEntry>& entries);

// BuildTree one entry at a time, so that a listing can be built into a tree
// while it still arrives. Finish gives the same tree as BuildTree of the
// entries added, totals computed, and leaves the builder empty.
class TreeBuilder {
 public:
  TreeBuilder();
  void Add(const ListedEntry& entry);
  std::unique_ptr<Node> Finish();

 private:
  // A child by its parent and name: one hash look-up per path component,
  // where the children's ordered maps would compare names all the way down.
  struct ChildKey {
    const Node* parent;
    std::wstring_view name;  // the child's own name
    bool operator==(const ChildKey& other) const { return parent == other.parent && name == other.name; }
  };
  struct ChildKeyHash {
    std::size_t operator()(const ChildKey& key) const;
  };
  Node* ChildOf(Node& parent, std::wstring_view name, bool isFolder);

  std::unique_ptr<Node> root_;
  std::unordered_map<ChildKey, Node*, ChildKeyHash> childIndex_;
};

const Node* FindChild(const Node& node, const std::wstring& name);
// The root for an empty path or a null root; null when a component is missing.
const Node* NodeAtPath(const Node* root, const std::wstring& path);
std::vector<SubfolderRow> SubfoldersOf(const Node& root, const std::wstring& folderPath);
// The folder's rows: kept when `filter` (lower-cased by LowerCasedText) is
// empty or occurs in the name lower-cased the same way; sorted stably by
// ListRowLess under `column` and `direction`. With `collationKey` (keys of
// `compare`'s order), name and type columns are sorted by keys made once per
// row, which is what keeps a folder of 100,000 files quick to sort.
std::vector<ListRow> FolderRows(const Node& root, const std::wstring& folderPath, const std::wstring& filter,
                                int column, int direction, const TextComparison& compare,
                                const TypeNameProvider& typeName = {}, const CollationKeyMaker& collationKey = {});
std::wstring TypeText(const Node& file);
std::wstring FormatSize(std::int64_t bytes);

// The distinct paths the entries will have once extracted under `rootFolder`,
// each component named as the engine names it on disk. Entries whose path
// could leave the folder, name a device, or not be the file the engine
// writes ("..", ":", a trailing dot or space) contribute nothing; "."
// components are skipped, as the engine skips them.
std::vector<std::wstring> DragOutPaths(const std::wstring& rootFolder, const std::vector<std::wstring>& entryNames);

// The one top folder holding every entry, or empty; also empty when an
// entry bears the top's name without a slash (it may be a file).
std::wstring SingleRootOf(const std::vector<std::wstring>& entryNames);

}  // namespace qbzip
