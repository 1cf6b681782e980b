// Delete and rename: both rewrite the whole archive into a temporary, leaving
// out the selected entries or giving them new names, and replace the archive
// only once the temporary has been read back.
#pragma once

#include <string>

// True when `text` cannot be one new name component.
bool IsBadNewName(const std::string& text);
