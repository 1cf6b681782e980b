// Delete and rename: both rewrite the whole archive into a temporary, leaving
// out the selected entries or giving them new names, and replace the archive
// only once the temporary has been read back.
#pragma once

#include <string>
#include <vector>

// Position of the first selection item that is the key, or a folder the key
// lies below; -1 when none is.
int MatchOnly(const std::vector<std::string>& selection, const std::string& key);

// True when `text` cannot be one new name component.
bool IsBadNewName(const std::string& text);
