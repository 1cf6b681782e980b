// Running the engine, quorbit-arc, as a hidden child process: the one place
// where the desktop program starts it. Passwords go to the child's standard
// input, never onto its command line; its event lines reach the caller while
// it runs, and the caller may cancel it.
#pragma once

#include "desktop/jobs/argument_quoting.h"  // QuoteArg
#include "desktop/jobs/engine_result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qbzip {

// The engine beside the running program: bin\quorbit-arc.exe first, then
// quorbit-arc.exe, build\quorbit-arc.exe, build\Release\quorbit-arc.exe;
// the first of them when none exists; empty when the program's own path
// cannot be read.
std::wstring LocateEngine();

// Runs the engine at `enginePath` with `args` (without the program name) on
// the caller's thread and returns when it has ended. `onEvent` gets every
// standard-output line that begins with "{", decoded, in order, while the
// child runs; `shouldCancel` is asked at least every 15 ms, and a true answer
// terminates the child once (exit code 1). After every run that did not
// succeed (cancelled, crashed, killed, or ended without its done line) the
// temporary and backup names an add, delete or rename of that child leaves
// beside its target are undone, as the engine's own rollback would; so is
// what an extraction that ended without its done or error line made (its
// journal in the destination, and the destination's folders it made), each
// backup put back only where its name is free (the others are named in
// keptBackups). An extraction that wrote its done line counts as done
// whatever its exit code, and a finished journal it left goes. The one
// "--password" in option position moves to the child's standard input (the
// value of any other option, "--only --password" say, reaches the child as
// it is); a run whose password cannot (a line break in it, or a second
// "--password") is refused before anything starts.
// Either callback may be empty.
EngineResult RunEngine(const std::wstring& enginePath, const std::vector<std::wstring>& args,
                       const EngineEventSink& onEvent = {}, const EngineCancelTest& shouldCancel = {});

// RunEngine with `input` on the child's standard input as it is, after the
// password line: the names that "--only-stdin" reads, each ended by a NUL
// byte, so that a selection of any length goes to one run. The input is
// fed from a thread of its own: a child that is slow to read it, or never
// does, keeps neither the caller nor its cancel test waiting.
EngineResult RunEngineWithInput(const std::wstring& enginePath, const std::vector<std::wstring>& args,
                                const std::string& input, const EngineEventSink& onEvent = {},
                                const EngineCancelTest& shouldCancel = {});

}  // namespace qbzip
