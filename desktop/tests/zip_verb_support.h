// What the compress verbs' Wine tests share: quorbit-zip.exe started as
// Explorer and scripts start it (with --no-ui, its messages read from
// standard error), and the entries of what it wrote, read back by the
// installed engine.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/jobs/engine_runner.h"
#include "desktop/jobs/utf8.h"
#include "desktop/tests/win32_test_support.h"

namespace qbzip::testing {

// The installed layout (QB_INSTALLED_DIR); empty when unset.
inline std::filesystem::path InstalledPrograms() {
  const char* dir = std::getenv("QB_INSTALLED_DIR");
  return dir ? std::filesystem::path(FromUtf8(dir)) : std::filesystem::path();
}

// `program` (a quorbit-zip.exe) with --no-ui and the arguments, quoted by the
// command-line rules, as a shell hands paths on: a trailing backslash stays
// a backslash.
inline ProgramRun RunQuorbitZip(const std::filesystem::path& program, const std::vector<std::wstring>& arguments) {
  std::wstring commandLine = QuoteArg(program.wstring()) + L" --no-ui";
  for (const std::wstring& argument : arguments) commandLine += L" " + QuoteArg(argument);
  return RunProgram({}, commandLine);
}

// The entry names of an archive, sorted, as the installed engine lists them.
inline std::vector<std::string> EntriesOf(const std::filesystem::path& archive) {
  std::vector<std::string> names;
  const EngineResult result = RunEngine((InstalledPrograms() / L"bin" / L"quorbit-arc.exe").wstring(),
                                        {L"list", L"--in", archive.wstring()}, [&](const ArcEvent& e) {
                                          if (e.op == "entry") names.push_back(e.name);
                                        });
  EXPECT_TRUE(result.ok) << result.error;
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qbzip::testing
