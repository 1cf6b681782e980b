/*
 * Searches argument lists for a switch and decides whether a probe run names the running version.
 * The process-wide functions read the command line and pass it to the list versions, so both
 * follow the same matching rules.
 */
#include "desktop/integration/updater_probe.h"

#include "command_words/command_words.h"
#include "catalogue/platform.h"
#include "desktop/jobs/archive_recognition.h"
#include "desktop/jobs/utf8.h"

namespace qbzip {

bool FindArgumentAfter(const std::vector<std::wstring>& arguments, const std::wstring& switchName,
                       std::wstring* value) {
  const std::wstring wanted = ToLowerCopy(switchName);
  // What follows a job switch is a path, however it is named.
  const std::size_t end = JobSwitchIndex(arguments);
  // Starts at 1 to skip the program name. The first match decides; when it is the last argument
  // before `end`, the result is true but `value` stays as the caller left it.
  for (std::size_t i = 1; i < end; ++i) {
    if (ToLowerCopy(arguments[i]) != wanted) continue;
    if (value != nullptr && i + 1 < end) *value = arguments[i + 1];
    return true;
  }
  return false;
}

bool ArgumentAfter(const std::wstring& switchName, std::wstring* value) {
  std::vector<std::wstring> arguments;
  return ReadProcessArguments(arguments) && FindArgumentAfter(arguments, switchName, value);
}

bool HasUpdProbeArgument(const std::vector<std::wstring>& arguments) {
  return FindArgumentAfter(arguments, L"--qb-upd-probe", nullptr);
}

bool IsUpdProbeRun() {
  std::vector<std::wstring> arguments;
  return ReadProcessArguments(arguments) && HasUpdProbeArgument(arguments);
}

std::string ProbeFileText(const std::vector<std::wstring>& arguments, const std::string& version) {
  std::wstring given;
  FindArgumentAfter(arguments, L"--qb-upd-probe", &given);
  // An empty version never matches, so a bare switch writes nothing.
  if (given.empty() || ToUtf8(given) != version) return {};
  return "ok " + version + "\n";
}

}  // namespace qbzip
