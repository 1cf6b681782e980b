/*
 * Turns the gathered facts into one yes or no: a single gate is enough to refuse, and the answer
 * is yes only when none does.
 */
#include "desktop/integration/updater_start_rules.h"

#include "desktop/integration/updater_probe.h"
#include "desktop/jobs/archive_recognition.h"

namespace qbzip {

namespace {

bool HasTestSwitch(const std::vector<std::wstring>& arguments) {
  // Index 0 is the program itself, so its path is never taken for a switch.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::wstring argument = ToLowerCopy(arguments[i]);
    if (argument == L"--selftest" || argument == L"--qb-selftest" || argument == L"--i18n-test" ||
        argument == L"--shot")
      return true;
  }
  return false;
}

}  // namespace

bool UpdaterMayStart(const UpdaterStartFacts& facts) {
  if (facts.appId.empty() || !facts.hasVersion) return false;
  if (HasUpdProbeArgument(facts.arguments) || facts.noUpdateVariable) return false;
  if (HasTestSwitch(facts.arguments)) return false;
  return !facts.developmentMarker;
}

}  // namespace qbzip
