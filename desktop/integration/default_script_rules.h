// The default-archiver script as the program drives it: its parameter texts,
// how its output is read, and the order of its runs (plain, verification,
// elevated, then verification until the elevated run has done its work).
// The processes themselves come from a DefaultScriptHost, so the order can
// be followed without PowerShell; default_script_win32.cpp gives the real one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/integration/default_script_command.h"  // JoinExtensions

namespace qbzip {

struct DefaultScriptOutcome {
  std::vector<std::wstring> setExtensions;      // the last accepted DONE list
  std::vector<std::wstring> blockedExtensions;  // the plain run's PROTECTED list
};

// The unelevated runs, which start the installed file (-File); the elevated
// run is an encoded command (default_script_command.h).
enum class ScriptRun { kPlain, kVerify };

// PowerShell's parameters for one unelevated run of the script; the picker
// switch goes into the plain run only.
std::wstring ScriptParameters(ScriptRun run, const std::wstring& scriptPath,
                              const std::vector<std::wstring>& extensions, const std::wstring& programPath,
                              bool allowPicker);

// The rest of the first line (spaces, CR and LF trimmed) that starts with
// `prefix`, trimmed; empty when no line does.
std::wstring ParseScriptOutput(const std::wstring& output, const std::wstring& prefix);
// A comma-separated list: parts trimmed, empty ones dropped, order and
// duplicates kept.
std::vector<std::wstring> ReadScriptList(const std::wstring& text);

struct DefaultScriptHost {
  std::wstring scriptPath;   // empty: the script is not installed
  std::wstring programPath;  // passed as -ExePath
  // Runs PowerShell hidden with these parameters; everything it wrote.
  std::function<std::wstring(const std::wstring& parameters, std::uint32_t timeoutMs)> runPowerShell;
  // Starts PowerShell elevated and does not wait; false when refused or failed.
  std::function<bool(const std::wstring& parameters)> startElevated;
  // The script's bytes, read once for the elevated run; false when unreadable.
  std::function<bool(std::string& bytes)> readScript;
  // The SHA-256 of the script this build shipped (lower-case hex).
  std::string shippedSha256;
  // Tells the user that the script differs from the shipped one (or is gone)
  // and so was not run elevated.
  std::function<void()> refuseScript;
  // The current user's SID as text; empty when it cannot be had.
  std::function<std::wstring()> currentUserSid;
  std::function<void(std::uint32_t ms)> pause;
  std::uint32_t plainTimeoutMs = 60000;
  std::uint32_t verifyTimeoutMs = 20000;
  std::uint32_t verifyPauseMs = 800;
  int verifyAttempts = 6;
};

// The DONE list of a verification run for `extensions`, as the script wrote
// it; empty without script or extensions.
std::vector<std::wstring> VerifyDefaultScriptWith(const DefaultScriptHost& host,
                                                  const std::vector<std::wstring>& extensions);

// Hands the held extensions of the association list to the script: a plain
// run, a verification, and, when `elevate` and something not protected is
// still not set, an elevated run followed by up to `verifyAttempts`
// verifications that keep the longest report. The elevated run executes the
// script's bytes as read and checked against `shippedSha256`, handed over on
// the command line (default_script_command.h); other bytes, or none, are
// refused and nothing runs elevated.
DefaultScriptOutcome RunDefaultAppScriptWith(const DefaultScriptHost& host, const std::vector<std::wstring>& held,
                                             bool elevate, bool allowPicker);

}  // namespace qbzip
