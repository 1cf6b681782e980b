// How the desktop program names things for the user: the archive a compress
// verb makes, the folder extracting to an archive-named folder makes, the
// engine's --base folder, and a free variant of a taken name. Pure functions
// over Windows-form wide paths ("\" and "/" both separate; "\" is inserted);
// the file-system questions come in as function objects.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/numbered_name.h"

namespace qbzip {

using PathPredicate = std::function<bool(const std::wstring&)>;

// The text before the last separator; "." without one; "\" when the only or
// last separator is the first character. Trailing separators are not
// trimmed first: the folder of C:\a\ is C:\a.
std::wstring FolderOfPath(const std::wstring& path);
// The name alone for an empty or "." folder; no separator added after a
// folder that ends in one.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
// The file name without its archive extension (Photos.TAR.GZ -> Photos);
// never empty for a non-empty name.
std::wstring ArchiveStem(const std::wstring& path);
// The deepest folder holding every path (exact, case-sensitive); empty when
// there are no paths or no common folder.
std::wstring CommonBaseFolder(const std::vector<std::wstring>& paths);
// The free path of a ZIP archive made from the paths: beside the first one,
// named after it (one path) or after its folder (several). Where that folder
// is a drive root (or the one path is a root itself) the archive goes into
// the root as "archive.zip".
std::wstring ArchiveNameFor(const std::vector<std::wstring>& paths, const PathPredicate& exists,
                            const PathPredicate& isFolder);
std::wstring CompressOutputPath(const std::vector<std::wstring>& paths);
// The path when it is free, else "stem (N)ext" for the first free N from 2
// (a.tar.gz -> a (2).tar.gz); the path itself when all up to 99999 exist.
std::wstring UniqueName(const std::wstring& path, const PathPredicate& exists);
std::wstring UniquePath(const std::wstring& path);
// The numbered variant `number` of a path as UniqueName makes it (the
// engine's rule, engine/numbered_name.h).
std::wstring NumberedName(const std::wstring& path, int number);
// A path that is a numbered variant (N of 2 or more, as NumberedName writes
// it): the path it numbers and N. False for any other path.
bool SplitNumberedName(const std::wstring& path, std::wstring& unnumbered, int& number);

// A path as the engine's walk takes it: without trailing separators (the
// walk cannot open "photos\"), except that a drive root keeps its one: "R:"
// alone names the drive's current folder, not its root. Separators alone
// stay "\". A relative path that begins with "-" goes through the current
// folder (".\--password"), so that the engine takes it for a path.
std::wstring EngineInputPath(const std::wstring& path);
// The engine's --base for these paths (already in EngineInputPath form):
// CommonBaseFolder, with a bare drive ("C:") written as its root (C:\).
std::wstring EngineBaseFolder(const std::vector<std::wstring>& enginePaths);
// Whether the path, trailing separators ignored, names a root folder: a
// drive's (R:\, R:, \\?\R:\), the current drive's (\) or a share's
// (\\server\share).
bool IsRootFolder(const std::wstring& path);

}  // namespace qbzip
