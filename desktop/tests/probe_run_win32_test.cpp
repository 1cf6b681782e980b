// Whole runs of the UI text probe: the installed quorbit-zip.exe with
// --selftest-i18n=<json> on a sample archive beside the probe's samples,
// read back from its JSON lines.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "catalogue/translator.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/tests/win32_test_support.h"

namespace qbzip {
namespace {

using testing::CountMatching;
using testing::IsFile;
using testing::MakeFolders;
using testing::ReadText;
using testing::RemoveTree;
using testing::WriteText;

// All three are kept as they stand in the report, with their JSON escapes, so expected texts must
// be written escaped as well.
struct ProbeLine {
  std::string kind, text, context;
};

// The value of "key":"..." in one of the probe's lines, escapes kept.
std::string Member(const std::string& line, const std::string& key) {
  // The pattern includes the value's opening quote, so a number such as "c":2 is not found and
  // gives an empty string. It cannot match inside a value either, because quotes there have a
  // backslash before them.
  const std::string start = "\"" + key + "\":\"";
  std::size_t at = line.find(start);
  if (at == std::string::npos) return std::string();
  at += start.size();
  std::string value;
  for (; at < line.size() && line[at] != '"'; ++at) {
    // Copies the backslash here and the character after it below, so an escaped quote does not end
    // the value: \"x\" comes back whole.
    if (line[at] == '\\' && at + 1 < line.size()) value += line[at++];
    value += line[at];
  }
  return value;
}

struct ProbeReport {
  std::string meta;
  std::vector<ProbeLine> lines;
  bool Has(const std::string& kind, const std::string& text) const {
    for (const ProbeLine& line : lines) {
      if (line.kind == kind && line.text == text) return true;
    }
    return false;
  }
  std::set<std::string> Screens() const {
    std::set<std::string> screens;
    // The screen is the part before the first bar. Without a bar, find gives npos and substr takes
    // the whole context.
    for (const ProbeLine& line : lines) screens.insert(line.context.substr(0, line.context.find('|')));
    return screens;
  }
};

ProbeReport ReadReport(const std::wstring& path) {
  ProbeReport report;
  const std::string bytes = ReadText(path);
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    const std::string line = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The first line that is not empty is the meta line; each line after it becomes a record. An
    // empty file leaves both empty.
    if (report.meta.empty()) {
      report.meta = line;
    } else {
      report.lines.push_back({Member(line, "k"), Member(line, "t"), Member(line, "x")});
    }
    // Needed for a last line without a newline: npos + 1 is 0, and the loop would start over from
    // the beginning.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return report;
}

// Gives each test its own scratch folder with copies of the samples, and removes the folder and
// the environment variables afterwards. A test sets its variables first, then calls Probe, then
// reads the report.
class ProbeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = testing::WinePathFromEnvironment("QB_INSTALLED_DIR") + L"\\quorbit-zip.exe";
    samples_ = testing::WinePathFromEnvironment("QB_PROBE_SAMPLES");
    ASSERT_TRUE(IsFile(program_)) << "QB_INSTALLED_DIR";
    ASSERT_TRUE(IsFile(samples_ + L"\\sample.zip")) << "QB_PROBE_SAMPLES";
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The test's name is part of the folder, so different tests do not share one. Whatever an
    // earlier run left there is removed before the copies are made.
    scratch_ = std::wstring(temp) + L"qb-probe-run-" +
               Utf8ToUtf16(::testing::UnitTest::GetInstance()->current_test_info()->name());
    RemoveTree(scratch_);
    MakeFolders(scratch_);
    for (const wchar_t* name : {L"sample.zip", L"qb_i18n_locked.zip", L"qb_i18n_broken.egg"}) {
      ASSERT_TRUE(CopyFileW((samples_ + L"\\" + name).c_str(), (scratch_ + L"\\" + name).c_str(), FALSE));
    }
  }
  void TearDown() override {
    // The variables live in this test process, so one left behind would change the runs of later
    // tests. A name set twice is simply removed twice.
    for (const auto& [name, value] : environment_) SetEnvironmentVariableW(name.c_str(), nullptr);
    RemoveTree(scratch_);
  }

  void SetVariable(const std::wstring& name, const std::wstring& value) {
    // The probe is started with this process's environment, so a variable counts only if it is set
    // before Probe is called.
    SetEnvironmentVariableW(name.c_str(), value.c_str());
    environment_.emplace_back(name, value);
  }

  // Runs the probe on the scratch copy of sample.zip; the exit code, or
  // 99 after two minutes.
  DWORD Probe(const std::wstring& output, const std::wstring& language = L"en") {
    // The quotes enclose the whole --selftest-i18n argument, so a path with spaces stays one
    // argument.
    std::wstring commandLine = L"\"" + program_ + L"\" --lang " + language + L" \"--selftest-i18n=" + output +
                               L"\" \"" + scratch_ + L"\\sample.zip\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into its command line, so it gets the string's own buffer and not a
    // constant.
    if (!CreateProcessW(program_.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
      ADD_FAILURE() << "could not start the probe (" << testing::ErrorCodeText(GetLastError()) << ")";
      return 98;
    }
    // From here on both handles are closed on every way out.
    UniqueHandle process(info.hProcess), thread(info.hThread);
    if (WaitForSingleObject(process.get(), 120000) == WAIT_TIMEOUT) {
      TerminateProcess(process.get(), 99);
      // TerminateProcess returns before the process has ended. Without this wait the exit code
      // could still read as STILL_ACTIVE, and the process could still hold files in the scratch
      // folder.
      WaitForSingleObject(process.get(), INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    return code;
  }

  std::wstring program_, samples_, scratch_;
  std::vector<std::pair<std::wstring, std::wstring>> environment_;
};

TEST_F(ProbeRun, FullRunChecksTheEngineAndTheLaunchGuardAndLeavesTheArchiveAlone) {
  // Read before the run, to compare the archive's bytes afterwards.
  const std::string before = ReadText(scratch_ + L"\\sample.zip");
  const std::wstring output = scratch_ + L"\\out.json";
  ASSERT_EQ(Probe(output), 0u);
  const ProbeReport report = ReadReport(output);
  // rfind with position 0 matches only at the start of the line. The number of hooks is left open.
  EXPECT_EQ(report.meta.rfind("{\"k\":\"meta\",\"lang\":\"en\",\"hooks\":", 0), 0u) << report.meta;
  EXPECT_NE(report.meta.find(",\"guard\":3}"), std::string::npos) << report.meta;
  EXPECT_TRUE(report.Has("check", "needspw-engine:1"));
  EXPECT_TRUE(report.Has("check", "engine-list:ok"));
  EXPECT_TRUE(report.Has("check", "engine-extract:blocked"));
  // Member keeps the escapes, so each backslash of the path appears twice in the report and four
  // times in this literal.
  EXPECT_TRUE(report.Has("shell", "C:\\\\QuorbitNoSuchDir\\\\QuorbitGuardProbe.txt"));
  const std::set<std::string> screens = report.Screens();
  // Checks only that these screens are present; others may appear too.
  for (const char* screen : {"start", "main", "menu", "about", "settings", "renamedlg", "password", "conflict", "drop",
                             "needspw", "guard"}) {
    EXPECT_EQ(screens.count(screen), 1u) << screen;
  }
  EXPECT_EQ(ReadText(scratch_ + L"\\sample.zip"), before);
  EXPECT_FALSE(IsFile(L"C:\\QuorbitNoSuchDir\\QuorbitGuardProbe"));
}

TEST_F(ProbeRun, OneScreenRunsOnlyMainMenuAndThatScreen) {
  SetVariable(L"QB_I18N_ONLY", L"16");
  const std::wstring output = scratch_ + L"\\out.json";
  ASSERT_EQ(Probe(output), 0u);
  const ProbeReport report = ReadReport(output);
  std::set<std::string> screens = report.Screens();
  // "start" marks records made before the first screen was set. Erasing it works whether or not
  // there were such records.
  screens.erase("start");
  EXPECT_EQ(screens, (std::set<std::string>{"main", "menu", "password"}));
  // A run limited to one screen must leave no "check" records, unlike the full run above.
  for (const ProbeLine& line : report.lines) EXPECT_NE(line.kind, "check") << line.text;
}

TEST_F(ProbeRun, AnUnguardedLaunchFunctionStopsTheRunBeforeAnyWindow) {
  SetVariable(L"QB_PROBE_SKIP", L"ShellExecuteW");
  const std::wstring output = scratch_ + L"\\out.json";
  // Puts known contents in the output file. Exit code 3 with "kept" still there shows that the run
  // ended without touching the report.
  WriteText(output, "kept");
  EXPECT_EQ(Probe(output), 3u);
  EXPECT_EQ(ReadText(output), "kept");
}

TEST_F(ProbeRun, AReportThatCannotBeWrittenFailsTheRun) {
  SetVariable(L"QB_I18N_ONLY", L"2");
  // The folder in this path is never made, so the report cannot be opened for writing. That has
  // its own exit code, 5, apart from the 3 of a run stopped by the launch guard.
  EXPECT_EQ(Probe(scratch_ + L"\\no such folder\\out.json"), 5u);
}

TEST_F(ProbeRun, CapturesStayInsideTheOutputFolder) {
  SetVariable(L"QB_I18N_ONLY", L"16");
  // This folder lies beside `reports`, where the output goes, and not below it.
  const std::wstring outside = scratch_ + L"\\shots";
  const std::wstring reports = scratch_ + L"\\reports";
  MakeFolders(outside);
  MakeFolders(reports);
  SetVariable(L"QB_I18N_SHOTS", outside);
  // A capture folder outside does not fail the run. The captures are dropped, and they do not land
  // beside the report instead.
  ASSERT_EQ(Probe(reports + L"\\out.json"), 0u);
  EXPECT_EQ(CountMatching(outside, L"*.bmp"), 0);
  EXPECT_EQ(CountMatching(reports, L"*.bmp"), 0);

  // The same run with a folder below the output. Without this half, the zero counts above would
  // also hold if captures were never made.
  const std::wstring inside = reports + L"\\shots";
  MakeFolders(inside);
  SetVariable(L"QB_I18N_SHOTS", inside);
  ASSERT_EQ(Probe(reports + L"\\out.json"), 0u);
  EXPECT_TRUE(IsFile(inside + L"\\main.bmp"));
}

TEST_F(ProbeRun, ADpiOverrideIsNotedOnce) {
  SetVariable(L"QB_I18N_ONLY", L"2");
  SetVariable(L"QB_I18N_DPI", L"144");
  const std::wstring output = scratch_ + L"\\out.json";
  ASSERT_EQ(Probe(output), 0u);
  int dpiRecords = 0;
  // Each comparison adds 0 or 1, so this counts records that have both the kind "dpi" and the text
  // "144".
  for (const ProbeLine& line : ReadReport(output).lines) dpiRecords += line.kind == "dpi" && line.text == "144";
  EXPECT_EQ(dpiRecords, 1);
}

}  // namespace
}  // namespace qbzip
