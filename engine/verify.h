// Reading a freshly written archive back before it replaces anything.
#pragma once

#include <string>
#include <vector>

// True when the archive at `path` reads through to the end (every entry's data
// included) and its entries equal `expected` as a multiset: by normalised name
// when `byName`, else by entry fingerprint. `password` opens encrypted output.
bool VerifyArchive(const std::string& path, std::vector<std::string> expected, std::string& message,
                   bool byName, const std::string& password);
