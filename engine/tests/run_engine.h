// Runs the built quorbit-arc as a child process for end-to-end tests:
// arguments, standard input and extra environment in; standard output,
// standard error and the exit code out.
//
// The engine is found through QB_ARC_EXE when set, else the path the build
// compiled in. In the Windows build the tests themselves run under Wine, so
// the child is quorbit-arc.exe run by Wine as well; Unix paths are given to
// it in their Z: drive form. A native test run can also drive a Windows
// engine: QB_ARC_RUNNER names the program that starts it (scripts/wine-run).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ArcRunOptions {
  std::string stdinText;  // written to the engine's standard input
  // Leaves standard input open (after stdinText) until the child ends, so
  // that a read of it blocks; for interrupt tests.
  bool keepStdinOpen = false;
  std::vector<std::pair<std::string, std::string>> env;  // set in the child
  std::string workDir;                                   // empty: the test's
  // Natively: the child's address space limit (ulimit -v), 0 for none.
  unsigned memoryLimitMiB = 0;
  // Called with the child's process id right after it started (native
  // build: for kill()).
  std::function<void(long pid)> onStarted;
};

struct ArcRun {
  int exitCode = -1;  // 128 + n when the child died of signal n natively
  std::string out;
  std::string err;
  std::vector<std::string> OutLines() const;  // standard output split at LF
  std::string LastOutLine() const;            // empty when nothing was printed
};

std::string ArcEnginePath();

// A path as the engine should receive it: in the Windows build a Unix path
// (QB_SOURCE_DIR and QB_BINARY_DIR are Unix paths even under Wine) becomes
// its Z: drive form with backslashes; natively the path is unchanged.
// MakeScratchFolder already gives the engine's form.
std::string EngineFormOf(const std::string& path);
ArcRun RunArc(const std::vector<std::string>& args, const ArcRunOptions& options = {});

// A fresh empty folder for one test under the system's temporary folder
// (or QB_BINARY_DIR), removed by the caller with RemoveTree.
std::string MakeScratchFolder(const std::string& label);
void RemoveTree(const std::string& path);
// Whole-file helpers; paths as UTF-8.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
bool ReadFileBytes(const std::string& path, std::string& bytes);
bool FileExists(const std::string& path);
