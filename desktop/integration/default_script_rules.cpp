/*
 * Hands held extensions to the default-archiver script and finds out which ones it really set,
 * reaching the system only through the callbacks of DefaultScriptHost. RunDefaultAppScriptWith
 * makes a plain run, asks a verify run for the result, and may send what is left to an elevated
 * run before verifying again. Replies pass through ParseScriptOutput and ReadScriptList, so the
 * "PROTECTED " and "DONE " prefixes must match what the script prints. Only verify reports fill
 * setExtensions; a run that merely started proves nothing.
 */
#include "desktop/integration/default_script_rules.h"

#include <algorithm>

#include "desktop/integration/association_rules.h"
#include "desktop/jobs/association_extensions.h"
#include "desktop/integration/default_script_command.h"
#include "desktop/integration/integration_files.h"
#include "desktop/jobs/argument_quoting.h"

namespace qbzip {
namespace {

bool Contains(const std::vector<std::wstring>& list, const std::wstring& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::wstring ScriptParameters(ScriptRun run, const std::wstring& scriptPath,
                              const std::vector<std::wstring>& extensions, const std::wstring& programPath,
                              bool allowPicker) {
  std::wstring text = L"-NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -File " + QuotedArgument(scriptPath);
  if (run == ScriptRun::kVerify) text += L" -VerifyOnly";
  text += std::wstring(L" -RiskyExtensions ") + DiskImageExtensions[0];
  text += std::wstring(L" -ProgId ") + kArchiveProgId;
  // The list goes in unquoted, so an entry must contain no blank, which would split it into two
  // arguments.
  text += L" -Extensions " + JoinExtensions(extensions);
  text += L" -ExePath " + QuotedArgument(programPath);
  // A verify run gets neither switch, so allowPicker has no effect on it.
  if (run == ScriptRun::kPlain) text += allowPicker ? L" -AllowPicker" : L" -NoSettings";
  return text;
}

std::wstring ParseScriptOutput(const std::wstring& output, const std::wstring& prefix) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = output.find(L'\n', start);
    const std::wstring line =
        TrimLineBlanks(output.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    // The first matching line wins and later ones are not read. With the prefix "DONE ", the line
    // "DONE .zip,.7z" gives ".zip,.7z".
    if (line.size() >= prefix.size() && line.compare(0, prefix.size(), prefix) == 0)
      return TrimLineBlanks(line.substr(prefix.size()));
    // Tested after the comparison, so a last line without a line end is still read.
    if (end == std::wstring::npos) return {};
    start = end + 1;
  }
}

std::vector<std::wstring> ReadScriptList(const std::wstring& text) {
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(L',', start);
    std::wstring part =
        TrimLineBlanks(text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
    // Empty parts are dropped: ".zip,,.7z," gives two entries, and empty text gives none.
    if (!part.empty()) parts.push_back(std::move(part));
    if (comma == std::wstring::npos) return parts;
    start = comma + 1;
  }
}

std::vector<std::wstring> VerifyDefaultScriptWith(const DefaultScriptHost& host,
                                                  const std::vector<std::wstring>& extensions) {
  // An empty result can mean that nothing is set or that the script could not be asked; callers
  // cannot tell the two apart.
  if (host.scriptPath.empty() || extensions.empty() || !host.runPowerShell) return {};
  const std::wstring output = host.runPowerShell(
      ScriptParameters(ScriptRun::kVerify, host.scriptPath, extensions, host.programPath, false),
      host.verifyTimeoutMs);
  return ReadScriptList(ParseScriptOutput(output, L"DONE "));
}

DefaultScriptOutcome RunDefaultAppScriptWith(const DefaultScriptHost& host, const std::vector<std::wstring>& held,
                                             bool elevate, bool allowPicker) {
  DefaultScriptOutcome outcome;
  if (held.empty() || host.scriptPath.empty() || !host.runPowerShell) return outcome;
  // Nothing is known to be protected before the first run, so the blocked list is empty here.
  const std::vector<std::wstring> targets = TargetExtensions(held, {});
  if (targets.empty()) return outcome;

  const std::wstring plain = host.runPowerShell(
      ScriptParameters(ScriptRun::kPlain, host.scriptPath, targets, host.programPath, allowPicker),
      host.plainTimeoutMs);
  outcome.blockedExtensions = ReadScriptList(ParseScriptOutput(plain, L"PROTECTED "));

  std::vector<std::wstring> done = VerifyDefaultScriptWith(host, targets);
  std::vector<std::wstring> notDone, remaining;
  for (const std::wstring& target : targets) {
    // Protected extensions count as not done but are kept from the elevated run. With targets
    // .zip, .7z and .rar, .zip done and .rar protected, notDone holds .7z and .rar, remaining only
    // .7z.
    if (Contains(done, target)) continue;
    notDone.push_back(target);
    if (!Contains(outcome.blockedExtensions, target)) remaining.push_back(target);
  }
  if (notDone.empty() || !elevate || remaining.empty() || !host.startElevated) {
    outcome.setExtensions = std::move(done);
    return outcome;
  }

  // The script's folder may be writable by the user: only the bytes this
  // build shipped run with administrator rights, and PowerShell gets the
  // very bytes that were checked, never the file again.
  std::string script;
  if (!host.readScript || !host.readScript(script) || !IsShippedScript(script, host.shippedSha256)) {
    // Also called when the script could not be read, since that shares this branch with a digest
    // mismatch.
    if (host.refuseScript) host.refuseScript();
    outcome.setExtensions = std::move(done);
    return outcome;
  }
  // Asked for before the elevated start, because that process may run under another account.
  // Without it the command simply has no -Sid.
  const std::wstring sid = host.currentUserSid ? host.currentUserSid() : std::wstring();
  // A start that fails, for instance because the user declines the prompt, still returns what the
  // plain run achieved.
  if (!host.startElevated(ElevatedScriptParameters(script, remaining, host.programPath, sid, allowPicker))) {
    outcome.setExtensions = std::move(done);
    return outcome;
  }
  // The elevated run is not waited for: ask the script until its report
  // covers what was left, keeping the longest report (the earlier on a tie).
  for (int attempt = 0; attempt < host.verifyAttempts; ++attempt) {
    // Tested before each pause, so nothing is waited for once the list is covered. With zero
    // attempts the earlier report stands.
    const bool covered = std::all_of(remaining.begin(), remaining.end(),
                                     [&](const std::wstring& extension) { return Contains(done, extension); });
    if (covered) break;
    if (host.pause) host.pause(host.verifyPauseMs);
    // Asks about all targets, not just the remaining ones, so that its length can be compared with
    // the earlier report.
    std::vector<std::wstring> report = VerifyDefaultScriptWith(host, targets);
    // A verify run that fails or times out may report nothing, which must not wipe out what is
    // already known to be set.
    if (report.size() > done.size()) done = std::move(report);
  }
  outcome.setExtensions = std::move(done);
  return outcome;
}

}  // namespace qbzip
