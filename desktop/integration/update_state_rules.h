// The updater's state-file and log rules that need no file system: what
// becomes of last-version.txt at a start, and the form of a result-log line.
#pragma once

#include <cstdint>
#include <string>

namespace qbzip {

struct LastVersionStep {
  bool rewrite = false;   // write `fileText` to last-version.txt
  std::string fileText;   // the current version and LF
  bool notify = false;    // a version rise: show the notice and log "updated"
  std::string previous;   // the version that ran before (trailing CR/LF removed)
  std::string logDetail;  // previous, "->", current (set when notify)
};

// `stored` is the file's content (empty when the file is missing). The file
// is rewritten whenever it differs from the running version; the notice is
// due only after a rise from a readable previous version.
LastVersionStep PlanLastVersion(const std::string& stored, const std::string& current);

// One line of the result log: time TAB app id TAB code [TAB detail] CR LF.
std::string FormatUpdateLogLine(std::int64_t now, const std::string& appId, const std::string& code,
                                const std::string& detail);

}  // namespace qbzip
