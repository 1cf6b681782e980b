// Taking back what an engine run of ours made in a folder, asked and done
// without following links: a link met on the way is never walked through,
// and a link that is itself the thing to remove goes as a link (Win32 on
// Windows, POSIX on the native build).
#pragma once

#include <string>

namespace qbzip {

enum class OwnPathKind { Missing, File, Folder, Link };

// What stands at `path` itself (a link is a link, whatever it points at; a
// path that cannot be examined counts as missing).
OwnPathKind OwnPathKindOf(const std::wstring& path);

// Removes a file or a link, clearing a read-only mark first.
void RemoveOwnFile(const std::wstring& path);
// Removes a folder (not a link) when nothing is in it.
void RemoveOwnEmptyFolder(const std::wstring& path);
// Moves the file `from` to `to`, replacing a file there.
void MoveOwnFileBack(const std::wstring& from, const std::wstring& to);

}  // namespace qbzip
