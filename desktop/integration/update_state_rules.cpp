/*
 * Decides from the stored text and the running version what the caller must write, show and log,
 * and builds the log line's text. Nothing here touches a file.
 */
#include "desktop/integration/update_state_rules.h"

#include "desktop/integration/update_manifest.h"

namespace qbzip {

LastVersionStep PlanLastVersion(const std::string& stored, const std::string& current) {
  LastVersionStep step;
  step.previous = stored;
  // Only line ends are stripped, so stored "1.2\r\n" equals current "1.2" and causes no rewrite,
  // though the file would be written with a bare LF.
  while (!step.previous.empty() && (step.previous.back() == '\r' || step.previous.back() == '\n'))
    step.previous.pop_back();
  if (step.previous.empty() && current.empty()) return step;
  if (step.previous != current) {
    step.rewrite = true;
    step.fileText = current + "\n";
  }
  // A malformed version on either side never counts as a rise.
  if (!step.previous.empty() && CompareVersions(step.previous, current, false) == -1) {
    step.notify = true;
    step.logDetail = step.previous + "->" + current;
  }
  return step;
}

std::string FormatUpdateLogLine(std::int64_t now, const std::string& appId, const std::string& code,
                                const std::string& detail) {
  std::string line = std::to_string(now) + "\t" + appId + "\t" + code;
  if (!detail.empty()) line += "\t" + detail;
  return line + "\r\n";
}

}  // namespace qbzip
