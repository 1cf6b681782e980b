// The engine's list, test and extract paths over its own ALZ and EGG
// readers. The subcommands hand an input to them when its first bytes say
// EGG or ALZ (IsEggFile, IsAlzFile); they speak the same event lines as the
// archive-library paths.
#pragma once

#include <string>
#include <vector>

#include "engine/command_line.h"
#include "engine/readers/alz_reader.h"
#include "engine/readers/egg_reader.h"
#include "engine/readers/reader_files.h"

// The volumes of Request::In, opened and walked.
bool OpenEggSet(const Request& request, egg::VolSource& source, std::vector<egg::Entry>& entries,
                std::string& message);
// The parts of Request::In (refused when there are several and
// QB_ALZ_MULTI does not begin with "1"), opened and walked.
bool OpenAlzSet(const Request& request, alz::PartSource& source, std::vector<alz::Entry>& entries,
                std::string& message);

// Deletes whatever file has that name (errors ignored), then creates the
// file anew for binary writing; null when the name exists after all (the
// creation never opens an existing file or follows a link).
FileHandle CreateNewFile(const std::string& path);

// Seconds since 1970 for the listing; 0 when there is none.
std::int64_t EggListTime(std::uint64_t windowsTime);
std::int64_t AlzListTime(std::uint32_t dosTime);
