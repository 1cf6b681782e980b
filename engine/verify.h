// Reading a freshly written archive back before it replaces anything.
#pragma once

#include <set>
#include <string>
#include <vector>

// True when the archive at `path` reads through to the end (every entry's data
// included) and its entries equal `expected` as a multiset: by normalised name
// when `byName`, else by entry fingerprint. `password` opens encrypted output.
bool VerifyArchive(const std::string& path, std::vector<std::string> expected, std::string& message,
                   bool byName, const std::string& password);

// True when every normalised name in `expected` is among the entries of the
// archive at `path`, read by header only. For writers that may leave an entry
// out without reporting it; extra entries (an ISO image's root) are fine.
bool VerifyNamesPresent(const std::string& path, const std::set<std::string>& expected, std::string& message);
