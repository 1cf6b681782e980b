// quorbit-zip's command line: the switches that pick a job, and the
// start-up flags read before it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "command_words/command_words.h"
#include "desktop/jobs/archive_naming.h"

namespace qbzip {

// One verb per job switch, numbered as the shared list numbers them.
enum LaunchVerb : std::int32_t {
  kVerbNone = 0,
  kVerbZipHere = static_cast<std::int32_t>(JobSwitch::ZipHere),
  kVerbZipEach = static_cast<std::int32_t>(JobSwitch::ZipEach),
  kVerbExtractHere = static_cast<std::int32_t>(JobSwitch::ExtractHere),
  kVerbExtractTo = static_cast<std::int32_t>(JobSwitch::ExtractTo),
  kVerbExtractSmart = static_cast<std::int32_t>(JobSwitch::ExtractSmart),
  kVerbExtractDialog = static_cast<std::int32_t>(JobSwitch::ExtractDialog),
  kVerbMount = static_cast<std::int32_t>(JobSwitch::Mount),
};

struct LaunchRequest {
  std::int32_t verb = kVerbNone;
  std::vector<std::wstring> paths;  // the path arguments that exist, in order (full after a job switch)
  std::uint64_t missingCount = 0;   // path arguments that do not exist
};

using PathTransform = std::function<std::wstring(const std::wstring&)>;

// Arguments after the program (element 0). Before the first job switch:
// "--lang" takes the argument after it, any other "--..." is ignored, the
// rest are paths. The first job switch sets the verb, and every argument
// after it is a path, also one that begins with "--" or is another switch;
// each of those is made full by `fullPathOf` before anything is asked of it,
// so that a job names and plans from the place itself ("data\." is the
// folder data, not a name "." inside it). Paths are kept when `exists` says
// so and counted otherwise.
LaunchRequest ParseSwitches(const std::vector<std::wstring>& arguments, const PathPredicate& exists,
                            const PathTransform& fullPathOf);
LaunchRequest ParseSwitches(const std::vector<std::wstring>& arguments);

// What start-up reads before any job, from the arguments before the first
// job switch only (those after it are paths): the translation probe's
// folder (the last "--selftest-i18n=" wins, even with nothing after "="),
// then, in order, "--selftest", "--kosort-test" (which ends the scan: it
// runs at once), "--no-ui" and "--no-elevate", each compared whole and
// case-sensitively.
struct StartupFlags {
  std::wstring probeFolder;
  bool selfTest = false;
  bool koSortTest = false;
  bool noUi = false;
  bool noElevate = false;  // the elevated copy of a --mount run
};
StartupFlags ReadStartupFlags(const std::vector<std::wstring>& arguments);

}  // namespace qbzip
