// The steps of an engine run that need no process: the password taken off
// the argument list, the command line, decoding the output as it arrives,
// the warnings and the outcome, and undoing what a failed child leaves.
// RunEngine (engine_runner_win32.cpp, engine_runner_posix.cpp) puts them
// around the platform's process calls.
#pragma once

#include "desktop/jobs/engine_result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qbzip {

// What the child gets: its arguments with the password (a "--password" in
// option position, never the value of another option) replaced by
// "--password-stdin", and the password line for its standard input.
struct EngineCommand {
  EngineCommand() = default;
  EngineCommand(const EngineCommand&) = delete;
  EngineCommand& operator=(const EngineCommand&) = delete;
  ~EngineCommand();  // wipes the password line

  std::vector<std::wstring> args;
  std::string passwordLine;  // UTF-8 and a line feed; empty: no password
  // Set when the run must not start because the password would stay on the
  // command line (a line break in it, or a second "--password"): the
  // translated reason. `args` is then empty.
  std::string refusal;
};

void PrepareEngineCommand(const std::vector<std::wstring>& args, EngineCommand& command);

// Overwrites a secret's bytes with zeros before the memory is given back.
void WipeSecret(std::string& secret);

// QuoteArg of the engine's path, then a space and QuoteArg of each argument.
std::wstring EngineCommandLine(const std::wstring& enginePath, const std::vector<std::wstring>& args);

// Decodes every complete line in `buffer` and removes it: lines beginning
// with "{" go to `onEvent` in order, an error line's message becomes
// result.error. Text after the last line feed stays for the next call.
void PumpEventLines(std::string& buffer, EngineResult& result, const EngineEventSink& onEvent);

// The "[warn]" lines of the child's whole standard error, leading blanks
// removed.
std::vector<std::string> WarningLines(std::string_view errorOutput);

// Whether a run of `args` counts as done only after the engine's done line:
// every subcommand but "encprobe", which writes none.
bool NeedsDoneLine(const std::vector<std::wstring>& args);

// Sets ok (exit code 0, not cancelled, and the done line read unless
// `doneRequired` is false) and, when the run failed and no error line came,
// the error text: the cancel text, else for exit code 0 the text of an
// engine that stopped unfinished, else the trimmed standard error, else the
// exit code (a crash code, 0xC0000000 and above, in hex).
void FinishEngineResult(EngineResult& result, bool cancelled, bool doneRequired, std::string_view errorOutput);

// The archive a failed child may have left names beside: the value of
// "--out" for add, of "--in" for delete and rename (read by position, the
// last one given); empty for every other subcommand (they write no
// temporary archive).
std::wstring FailedRunTarget(const std::vector<std::wstring>& args);

// What the engine's rollback does on an interrupt, for a run of `target`
// (FailedRunTarget; empty: the run writes no temporary archive) that did not
// succeed, done only to the names its engine announced in `result` and
// only where they have the engine's own form for its process id: the
// backup ("<archive>.qb-bak-<pid>") is deleted when its archive exists and
// moved back onto it when not, unless an error line was read (the engine's
// own rollback runs before it, and what it left the line names); then the
// temporary ("<archive>.qb-tmp-<pid>", or "-<n>" behind it) is deleted. A
// file that merely has such a name is never touched. Failures are not
// reported (the names stay for the user to see).
void UndoFailedRun(const std::wstring& target, const EngineResult& result);

// What the desktop undoes after a run that did not succeed, noted before
// the run starts.
struct RunUndoPlan {
  std::wstring target;       // FailedRunTarget
  std::wstring extractDest;  // extract: the value of "--dest"
  // extract: the destination and the folders above it that did not exist,
  // innermost first.
  std::vector<std::wstring> madeFolders;
};
RunUndoPlan PlanRunUndo(const std::vector<std::wstring>& args);

// After a run that did not succeed: UndoFailedRun of the target, and for an
// extraction that ended without its error line (killed, crashed,
// cancelled) UndoUnfinishedExtract (extract_journal.h) of the journal it
// announced, noting the backups it left in keptBackups; one that says the
// run had written everything makes the result ok. An extraction whose
// engine wrote its done line (and no error line) is ok whatever its exit
// code, and its journal goes if it is still there (RemoveFinishedJournal).
void UndoUnfinishedRun(const RunUndoPlan& plan, EngineResult& result);

// How a run starts its child; tests force the start without a handle list.
struct EngineStartOptions {
  bool useHandleList = true;  // only the pipe ends inherited (Windows)
};

// `input` follows the password line on the child's standard input.
EngineResult RunEngineWith(const std::wstring& enginePath, const std::vector<std::wstring>& args,
                           const EngineEventSink& onEvent, const EngineCancelTest& shouldCancel,
                           const EngineStartOptions& options, const std::string& input = {});

}  // namespace qbzip
