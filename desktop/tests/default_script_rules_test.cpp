// The default-archiver script's output reading and the order of its runs,
// against a host that answers from a script of outputs instead of PowerShell.
#include "desktop/integration/default_script_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::wstring>;

TEST(DefaultScriptOutput, FirstMatchingLineTrimmedAndReadAsList) {
  struct Case {
    const wchar_t* output;
    const wchar_t* prefix;
    const wchar_t* line;
    Names list;
  } cases[] = {
      {L"PROTECTED .zip, .rar\r\n", L"PROTECTED ", L".zip, .rar", {L".zip", L".rar"}},
      {L"PROTECTED\r\nPROTECTED .7z\r\n", L"PROTECTED ", L".7z", {L".7z"}},  // the bare word has lost its space
      {L"  PROTECTED   .cab ,, .iso,\r\n", L"PROTECTED ", L".cab ,, .iso,", {L".cab", L".iso"}},
      {L"noise\nDONE .zip,.7z\nDONE .rar\n", L"DONE ", L".zip,.7z", {L".zip", L".7z"}},
      {L"done .zip\n", L"DONE ", L"", {}},
      {L"DONE .zip,.zip", L"DONE ", L".zip,.zip", {L".zip", L".zip"}},  // the last line needs no line end
      {L"DONE \t.zip\t\n", L"DONE ", L"\t.zip\t", {L"\t.zip\t"}},  // tabs are no spaces here
      {L"", L"DONE ", L"", {}},
  };
  for (const Case& c : cases) {
    const std::wstring line = qbzip::ParseScriptOutput(c.output, c.prefix);
    EXPECT_EQ(line, c.line) << c.output;
    EXPECT_EQ(qbzip::ReadScriptList(line), c.list) << c.output;
  }
}

TEST(DefaultScriptOutput, ExtensionsJoinedWithoutSpaces) {
  EXPECT_EQ(qbzip::JoinExtensions({L".zip"}), L".zip");
  EXPECT_EQ(qbzip::JoinExtensions({L".zip", L".7z"}), L".zip,.7z");
  EXPECT_EQ(qbzip::JoinExtensions({}), L"");
}

// Answers the runs in turn: a plain run gets `plainOutput`, each
// verification the next of `reports` (the last one again once they run out).
struct ScriptedHost {
  std::wstring plainOutput;
  std::deque<std::wstring> reports;
  bool elevationGranted = true;
  std::wstring sid = L"S-1-5-21-1-2-3-1001";
  std::vector<std::wstring> runs;  // "plain ...", "verify ...", "elevated ...", "pause 800"

  qbzip::DefaultScriptHost Host() {
    qbzip::DefaultScriptHost host;
    host.scriptPath = L"C:\\Q\\resources\\Quorbit-SetDefaultZip.ps1";
    host.programPath = L"C:\\Q\\quorbit-zip.exe";
    host.runPowerShell = [this](const std::wstring& parameters, std::uint32_t timeoutMs) {
      const bool verify = parameters.find(L"-VerifyOnly") != std::wstring::npos;
      runs.push_back((verify ? L"verify " : L"plain ") + Extensions(parameters) + L" " + std::to_wstring(timeoutMs));
      if (!verify) return plainOutput;
      std::wstring report = reports.front();
      if (reports.size() > 1) reports.pop_front();
      return report;
    };
    host.startElevated = [this](const std::wstring& parameters) {
      runs.push_back(L"elevated " + Extensions(parameters) +
                     (parameters.find(L"-Sid ") != std::wstring::npos ? L" sid" : L""));
      return elevationGranted;
    };
    host.currentUserSid = [this] { return sid; };
    host.pause = [this](std::uint32_t ms) { runs.push_back(L"pause " + std::to_wstring(ms)); };
    return host;
  }

  static std::wstring Extensions(const std::wstring& parameters) {
    const std::size_t at = parameters.find(L"-Extensions ") + 12;
    return parameters.substr(at, parameters.find(L' ', at) - at);
  }
};

TEST(DefaultScriptRuns, PlainRunThenVerificationWithoutElevation) {
  ScriptedHost script;
  script.plainOutput = L"PROTECTED .rar\r\n";
  script.reports = {L"DONE .7z,.bogus\r\n"};
  const qbzip::DefaultScriptOutcome outcome =
      qbzip::RunDefaultAppScriptWith(script.Host(), {L".tbz2", L".7z", L".jar", L".rar", L".zip"}, false, false);
  EXPECT_EQ(script.runs, (Names{L"plain .7z,.rar,.zip 60000", L"verify .7z,.rar,.zip 20000"}))
      << "only the association list's extensions go to the script";
  EXPECT_EQ(outcome.blockedExtensions, Names{L".rar"});
  EXPECT_EQ(outcome.setExtensions, (Names{L".7z", L".bogus"})) << "the report is kept as the script wrote it";
}

TEST(DefaultScriptRuns, NothingStartsWithoutScriptOrAssociationTarget) {
  for (const Names& held : {Names{}, Names{L".jar", L".apk"}, Names{L".tbz2", L".lha"}}) {
    ScriptedHost script;
    const qbzip::DefaultScriptOutcome outcome = qbzip::RunDefaultAppScriptWith(script.Host(), held, true, true);
    EXPECT_TRUE(script.runs.empty()) << held.size();
    EXPECT_TRUE(outcome.setExtensions.empty() && outcome.blockedExtensions.empty());
  }
  ScriptedHost script;
  qbzip::DefaultScriptHost host = script.Host();
  host.scriptPath.clear();
  EXPECT_TRUE(qbzip::RunDefaultAppScriptWith(host, {L".zip"}, true, true).setExtensions.empty());
  EXPECT_TRUE(script.runs.empty());
}

TEST(DefaultScriptRuns, NoElevationWhenEverythingIsSetOrProtectedOrRefused) {
  {
    ScriptedHost script;
    script.reports = {L"DONE .zip,.7z"};
    EXPECT_EQ(qbzip::RunDefaultAppScriptWith(script.Host(), {L".zip", L".7z"}, true, true).setExtensions,
              (Names{L".zip", L".7z"}));
    EXPECT_EQ(script.runs.size(), 2u);
  }
  {
    ScriptedHost script;
    script.plainOutput = L"PROTECTED .7z";
    script.reports = {L"DONE .zip"};
    qbzip::RunDefaultAppScriptWith(script.Host(), {L".zip", L".7z"}, true, true);
    EXPECT_EQ(script.runs.size(), 2u) << "every target not set is protected";
  }
  {
    ScriptedHost script;
    script.reports = {L"DONE .zip"};
    script.elevationGranted = false;
    const auto outcome = qbzip::RunDefaultAppScriptWith(script.Host(), {L".zip", L".7z", L".rar"}, true, true);
    EXPECT_EQ(script.runs.back(), L"elevated .7z,.rar sid") << "refused: no verification follows";
    EXPECT_EQ(outcome.setExtensions, Names{L".zip"});
  }
}

TEST(DefaultScriptRuns, VerificationAfterElevationUntilTheReportCoversWhatWasLeft) {
  ScriptedHost script;
  script.plainOutput = L"PROTECTED .cab";
  script.reports = {L"DONE .zip", L"DONE .zip", L"DONE .zip,.rar", L"DONE .rar", L"DONE .zip,.rar,.7z",
                    L"DONE .zip,.rar,.7z,.xz"};
  const auto outcome =
      qbzip::RunDefaultAppScriptWith(script.Host(), {L".zip", L".7z", L".rar", L".cab"}, true, false);
  EXPECT_EQ(script.runs, (Names{L"plain .zip,.7z,.rar,.cab 60000", L"verify .zip,.7z,.rar,.cab 20000",
                                L"elevated .7z,.rar sid", L"pause 800", L"verify .zip,.7z,.rar,.cab 20000",
                                L"pause 800", L"verify .zip,.7z,.rar,.cab 20000", L"pause 800",
                                L"verify .zip,.7z,.rar,.cab 20000", L"pause 800",
                                L"verify .zip,.7z,.rar,.cab 20000"}))
      << "a shorter report is passed over; the loop ends once .7z and .rar are both reported";
  EXPECT_EQ(outcome.setExtensions, (Names{L".zip", L".rar", L".7z"}));
  EXPECT_EQ(outcome.blockedExtensions, Names{L".cab"});
}

TEST(DefaultScriptRuns, SixAttemptsKeepTheLongestReportEarliestOnATie) {
  ScriptedHost script;
  script.sid.clear();
  script.reports = {L"", L"DONE .7z", L"DONE .rar", L"DONE .zip,.7z", L"DONE .gz,.tar", L""};
  const auto outcome = qbzip::RunDefaultAppScriptWith(script.Host(), {L".zip", L".7z", L".rar"}, true, true);
  EXPECT_EQ(script.runs[2], L"elevated .zip,.7z,.rar") << "without a SID the switch is left out";
  EXPECT_EQ(std::count(script.runs.begin(), script.runs.end(), L"pause 800"), 6);
  EXPECT_EQ(script.runs.size(), 3u + 12u);
  EXPECT_EQ(outcome.setExtensions, (Names{L".zip", L".7z"}));
}

}  // namespace
