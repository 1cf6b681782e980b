// The list and test subcommands over the archive library: both read an
// archive without changing anything and report through event lines.
#pragma once

#include <string>

// Prints an entry line per entry (with compressed sizes for ZIP archives)
// and a done line; 0, or 1 after an error line.
int ListArchive(const std::string& in, const std::string& password);

// Reads every entry's data so damage, wrong passwords and checksum errors
// surface; progress lines and a done line; 0, or 1 after an error line.
int TestArchive(const std::string& in, const std::string& password);
