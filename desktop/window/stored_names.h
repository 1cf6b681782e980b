// The entry names as the archive stores them, behind the folder tree's
// paths. The tree drops empty path components ("/docs/a.txt" and
// "docs//a.txt" both sit at docs/a.txt), so a command that names entries to
// the engine must take the stored names that made a path, never the path.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "desktop/jobs/archive_tree.h"

namespace qbzip {

// For every tree path, the listing positions of the stored names that end
// there, in listing order.
struct StoredNameIndex {
  std::map<std::wstring, std::vector<std::size_t>> positionsOfPath;
};

// The tree path of a stored name: its non-empty components joined by "/".
std::wstring TreePathOfStoredName(const std::wstring& storedName);

StoredNameIndex IndexStoredNames(const std::vector<std::wstring>& storedNames);
// One name more, at listing position `position` (positions added in order),
// for an index built while the listing arrives.
void AddStoredName(StoredNameIndex& index, const std::wstring& storedName, std::size_t position);

// The stored names behind the rows, in first-seen order without duplicates:
// for a file row those ending at its path, for a folder row those at or
// below it. Never empty for a non-empty selection of the tree's own rows;
// a row that no stored name backs contributes its path.
std::vector<std::wstring> StoredNamesOfRows(const StoredNameIndex& index, const std::vector<std::wstring>& storedNames,
                                            const std::vector<const ListRow*>& rows);

// The one stored name by which a command names a row to the engine: for a
// file row the last listed name of its path that is not a folder entry (the
// one whose size and time the row shows); otherwise the first stored name at
// or below the row's path cut after the row's last component ("/docs/a.txt"
// gives "/docs" for the folder docs). The row's path when none backs it.
std::wstring StoredNameOfRow(const StoredNameIndex& index, const std::vector<std::wstring>& storedNames,
                             const ListRow& row);

}  // namespace qbzip
