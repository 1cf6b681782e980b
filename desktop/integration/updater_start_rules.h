// Whether an update check may start in this process: the gates StartUpdater
// runs, over facts gathered once, so that they can be tested anywhere.
#pragma once

#include <string>
#include <vector>

namespace qbzip {

// The development marker: a file of this name beside the program stops the
// update check. The test harness and local runs put it there; packages
// never carry it.
inline constexpr const wchar_t* kDevelopmentMarkerName = L".qb-dev";

struct UpdaterStartFacts {
  std::string appId;                     // empty when none was given
  bool hasVersion = false;
  std::vector<std::wstring> arguments;   // the command line, program first
  bool noUpdateVariable = false;         // QB_NOUPDATE exists (any value)
  bool developmentMarker = false;        // kDevelopmentMarkerName beside the program
};

// False for an empty app id, a missing version, the probe run, QB_NOUPDATE,
// a test switch ("--selftest", "--qb-selftest", "--i18n-test", "--shot",
// any letter case) and the development marker.
bool UpdaterMayStart(const UpdaterStartFacts& facts);

}  // namespace qbzip
