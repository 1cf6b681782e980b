// The updater's command-line questions: whether this start is the probe run
// with which an installer proves that a new build starts, and the argument
// that follows a switch.
#pragma once

#include <string>
#include <vector>

namespace qbzip {

// True when an argument after the first of the process command line equals
// "--qb-upd-probe", whatever its letter case.
bool IsUpdProbeRun();
// The same test over an argument list (program first).
bool HasUpdProbeArgument(const std::vector<std::wstring>& arguments);

// True when an argument after the program name equals `switchName`
// (ignoring case); the argument after the first such one goes to `value`
// when there is one and `value` is given.
bool FindArgumentAfter(const std::vector<std::wstring>& arguments, const std::wstring& switchName,
                       std::wstring* value);
// The same over the process command line; false when it cannot be read.
bool ArgumentAfter(const std::wstring& switchName, std::wstring* value);

// The probe's verdict: the text for ".qb-probe" when the version given after
// "--qb-upd-probe" is the running one exactly, else empty (no file).
std::string ProbeFileText(const std::vector<std::wstring>& arguments, const std::string& version);

#if defined(_WIN32)
// Writes ".qb-probe" beside the program when the version given matches, then
// ends the process with exit code 0. Never returns.
[[noreturn]] void RunUpdProbe(const char* version);
#endif

}  // namespace qbzip
