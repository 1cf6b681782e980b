// The extract-destination dialog's rules apart from its window: folder
// names it refuses, where it starts, how the tree orders folders and how a
// rename carries over into the path field.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qbzip {

// Refused for a new or renamed folder: empty, "." or "..", any of
// \ / : * ? " < > |, a leading space, a trailing space or dot.
bool IsBadFolderName(const std::wstring& name);

// The folder the dialog starts in for an archive: the text before its last
// "\" (the whole path without one); a drive is written with its backslash.
std::wstring DialogArchiveFolder(const std::wstring& archive);

// Subfolder names as the tree lists them: "." and ".." and names beginning
// with a dot left out (hidden folders without one stay), the rest sorted by
// `compare` (negative: a sorts first) with a stable insertion sort.
std::vector<std::wstring> TreeFolderNames(const std::vector<std::wstring>& names,
                                          const std::function<int(const std::wstring&, const std::wstring&)>& compare);

// After `oldPath` was renamed to `newPath`: the path field's new text when
// it names that folder or something inside it (letter case ignored,
// followed by nothing, "\" or "/"); nothing when it names something else.
std::optional<std::wstring> RenamedFieldText(const std::wstring& field, const std::wstring& oldPath,
                                             const std::wstring& newPath);

// The parts of a path the tree walks: split at "\" and "/", empty parts
// dropped.
std::vector<std::wstring> FolderPathParts(const std::wstring& path);

// The path of a tree item from its own text and those of the items above
// it, the item's first: each text loses one trailing "\", they are joined
// with "\" from the drive down, and a drive alone keeps its backslash
// ("C:\"), while a folder has none at its end.
std::wstring FolderPathOfItemTexts(const std::vector<std::wstring>& fromItemUp);

// The folders the tree lists on its way to `path` when the dialog opens, in
// the tree's own form: the drive root ("C:\"), then each deeper folder
// without a trailing separator, `path` itself last. Nothing when the path
// does not begin with a drive, since the tree holds nothing else at its root.
std::vector<std::wstring> OpeningWalkFolders(const std::wstring& path);

}  // namespace qbzip
