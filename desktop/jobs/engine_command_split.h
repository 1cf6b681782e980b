// Long --only lists split into several engine runs. Windows takes command
// lines of at most 32,767 characters (terminator included); an extraction of
// a selection, or of what a mixed conflict plan left in, carries one --only
// pair per entry, some 800 entries of 30 characters already reach the limit,
// and the engine then cannot start at all. Runs over consecutive parts of
// the list give the same result, one after the other.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qbzip {

// The system's limit, terminator included.
inline constexpr std::size_t kCommandLineLimit = 32767;

// The length of the command line that RunEngine builds for `enginePath` and
// `args` (without terminator): every argument quoted, joined by spaces, and
// a password moved to standard input.
std::size_t EngineCommandLineLength(const std::wstring& enginePath, const std::vector<std::wstring>& args);

// Cuts `names` into consecutive groups, in order, such that `fixedArgs` plus
// one `flag` and name pair per name of a group makes a command line that fits
// within `limit` characters with its terminator. Every group holds at least
// one name; a name too long to fit even alone stands in a group of its own
// (its run then fails to start, as it would have unsplit). An empty list
// gives one empty group: the run over everything.
std::vector<std::vector<std::wstring>> SplitOnlyRuns(const std::wstring& enginePath,
                                                     const std::vector<std::wstring>& fixedArgs,
                                                     const std::vector<std::wstring>& names,
                                                     const std::wstring& flag = L"--only",
                                                     std::size_t limit = kCommandLineLimit);

// Appends one `flag` and name pair per name, in order: a group of
// SplitOnlyRuns as its run's arguments.
void AppendFlagPairs(std::vector<std::wstring>& args, const std::vector<std::wstring>& names,
                     const std::wstring& flag = L"--only");

}  // namespace qbzip
