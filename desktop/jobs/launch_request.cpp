/*
 * Sorts the command line by position relative to the first job switch. ParseSwitches yields the
 * verb and the paths, ReadStartupFlags the flags, and both take the boundary from JobSwitchIndex,
 * so they agree on where the paths begin.
 */
#include "desktop/jobs/launch_request.h"

#include "command_words/command_words.h"
#include "desktop/jobs/disk_access.h"

namespace qbzip {

namespace {

constexpr wchar_t kProbePrefix[] = L"--selftest-i18n=";

}  // namespace

LaunchRequest ParseSwitches(const std::vector<std::wstring>& arguments, const PathPredicate& exists,
                            const PathTransform& fullPathOf) {
  LaunchRequest request;
  // Everything after the job switch is a path, whatever it looks like: a
  // file named "--password" or "--zip-here" is one the user chose.
  const std::size_t switchAt = JobSwitchIndex(arguments);
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    if (i == switchAt) {
      // Dereferenced without a check, so FindJobSwitch must recognise every word that
      // JobSwitchIndex stops at.
      request.verb = static_cast<std::int32_t>(*FindJobSwitch(argument));
      continue;
    }
    if (i < switchAt && argument == L"--lang") {
      ++i;  // its value is not a path
      continue;
    }
    if (i < switchAt && argument.compare(0, 2, L"--") == 0) continue;
    // In "a.zip --extract-here --lang", "a.zip" is looked up as typed, while "--lang" is made full
    // and looked up as a file.
    const std::wstring path = i > switchAt ? fullPathOf(argument) : argument;
    if (exists(path))
      request.paths.push_back(path);
    else
      ++request.missingCount;
  }
  return request;
}

LaunchRequest ParseSwitches(const std::vector<std::wstring>& arguments) {
  return ParseSwitches(arguments, SystemPathExists, SystemFullPath);
}

StartupFlags ReadStartupFlags(const std::vector<std::wstring>& arguments) {
  StartupFlags flags;
  const std::size_t prefixLength = std::char_traits<wchar_t>::length(kProbePrefix);
  const std::size_t end = JobSwitchIndex(arguments);  // paths follow the job switch
  // A pass of its own, because the break in the next loop would hide a probe switch that follows
  // "--kosort-test".
  for (std::size_t i = 1; i < end; ++i)
    if (arguments[i].compare(0, prefixLength, kProbePrefix) == 0) flags.probeFolder = arguments[i].substr(prefixLength);
  for (std::size_t i = 1; i < end; ++i) {
    const std::wstring& argument = arguments[i];
    if (argument == L"--selftest") flags.selfTest = true;
    if (argument == L"--no-ui") flags.noUi = true;
    if (argument == L"--no-elevate") flags.noElevate = true;
    if (argument == L"--kosort-test") {
      flags.koSortTest = true;
      // Flags after this one stay false: "--kosort-test --no-ui" leaves noUi unset.
      break;
    }
  }
  return flags;
}

}  // namespace qbzip
