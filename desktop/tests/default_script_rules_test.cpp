// The default-archiver script's output reading and the order of its runs,
// against a host that answers from a script of outputs instead of PowerShell.
#include "desktop/integration/default_script_rules.h"

#include <gtest/gtest.h>

#include "desktop/integration/default_script_command.h"
#include "desktop/integration/update_manifest.h"
#include "desktop/integration/update_sha256.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::wstring>;

// The text of an -EncodedCommand value (Base64 of UTF-16LE), decoded here
// on its own; empty when the parameters carry none.
std::wstring DecodedCommand(const std::wstring& parameters) {
  // The spaces on both sides belong to the marker, so the value starts right behind it and runs to
  // the end of the parameters.
  const std::wstring marker = L" -EncodedCommand ";
  const std::size_t at = parameters.find(marker);
  if (at == std::wstring::npos) return {};
  const std::wstring value = parameters.substr(at + marker.size());
  std::vector<unsigned char> bytes;
  // Base64 that does not decode, or an odd number of bytes, gives a text that equals no expected
  // command, so a broken value is told apart from a missing one.
  if (!qbzip::DecodeBase64(std::string(value.begin(), value.end()), bytes) || bytes.size() % 2 != 0) return L"<bad>";
  std::wstring text;
  for (std::size_t k = 0; k < bytes.size(); k += 2) {
    // Low byte first: the bytes 5C D5 give the unit 0xD55C.
    const unsigned unit = bytes[k] | bytes[k + 1] << 8;
    // Where wchar_t holds a whole code point, a surrogate pair has to become one character to
    // equal the \U literals. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. With a
    // two-byte wchar_t the literals hold the pair themselves, so both units stay.
    if (sizeof(wchar_t) == 4 && unit >= 0xDC00 && unit < 0xE000 && !text.empty() && text.back() >= 0xD800 &&
        text.back() < 0xDC00) {
      text.back() = static_cast<wchar_t>(0x10000 + ((text.back() - 0xD800) << 10) + (unit - 0xDC00));
    } else {
      text += static_cast<wchar_t>(unit);
    }
  }
  return text;
}

// The script's text runs as a block, "& {", so that the parameters can follow it in the same
// command. The line feed before the closing brace keeps a script that ends in a comment from
// swallowing that brace. PowerShell also reads the typographic marks U+2018 to U+201B as single
// quotes, so each of them is doubled like the straight one; otherwise a path holding one would end
// its literal early.
TEST(DefaultScriptCommand, TheCheckedBytesInAScriptBlockWithQuotedParameters) {
  struct Case {
    const char* name;
    std::string script;
    Names extensions;
    std::wstring program;
    std::wstring sid;
    bool allowPicker;
    std::wstring command;
  } cases[] = {
      {"plain", "param($Extensions)\r\nexit 0\r\n", {L".zip", L".7z"}, L"C:\\Q Z\\quorbit-zip.exe",
       L"S-1-5-21-7", false,
       L"& {\nparam($Extensions)\r\nexit 0\r\n\n} -RiskyExtensions '.iso' -ProgId 'QuorbitZip.Archive' "
       L"-Extensions '.zip,.7z' -ExePath 'C:\\Q Z\\quorbit-zip.exe' -Sid 'S-1-5-21-7' -NoSettings"},
      {"a last line that is a comment, no SID, the picker", "# end", {L".rar"}, L"D:\\q.exe", L"", true,
       L"& {\n# end\n} -RiskyExtensions '.iso' -ProgId 'QuorbitZip.Archive' -Extensions '.rar' "
       L"-ExePath 'D:\\q.exe' -AllowPicker"},
      {"quote marks in the path, straight and typographic", "", {L".zip"},
       L"C:\\O'Neil\u2019s \u2018x\u201A\u201B\\q.exe", L"", false,
       L"& {\n\n} -RiskyExtensions '.iso' -ProgId 'QuorbitZip.Archive' -Extensions '.zip' "
       L"-ExePath 'C:\\O''Neil\u2019\u2019s \u2018\u2018x\u201A\u201A\u201B\u201B\\q.exe' -NoSettings"},
      {"a byte-order mark dropped, letters beyond the BMP kept", "\xEF\xBB\xBF# \xED\x95\x9C \xF0\x9F\x98\x80",
       {L".zip"}, L"C:\\\U0001F600\\q.exe", L"", false,
       L"& {\n# \uD55C \U0001F600\n} -RiskyExtensions '.iso' -ProgId 'QuorbitZip.Archive' -Extensions '.zip' "
       L"-ExePath 'C:\\\U0001F600\\q.exe' -NoSettings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring parameters =
        qbzip::ElevatedScriptParameters(c.script, c.extensions, c.program, c.sid, c.allowPicker);
    const std::wstring fixed = L"-NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -EncodedCommand ";
    EXPECT_EQ(parameters.compare(0, fixed.size(), fixed), 0);
    // Base64 holds no space, so a space found here would mean that another argument follows the
    // command.
    EXPECT_EQ(parameters.find(L' ', fixed.size()), std::wstring::npos) << "one value after the switch";
    EXPECT_EQ(DecodedCommand(parameters), c.command);
  }
}

TEST(DefaultScriptCommand, OnlyTheShippedBytesPass) {
  const std::string script = "param()\r\nexit 0\r\n";
  const std::string digest = qbzip::Sha256Hex(script);
  EXPECT_TRUE(qbzip::IsShippedScript(script, digest));
  std::string changed = script;
  // Turns the second "a" of "param" into "A". The length stays the same and PowerShell ignores the
  // case of keywords, yet the digest has to differ: the check is on bytes, not on meaning.
  changed[3] ^= 0x20;
  EXPECT_FALSE(qbzip::IsShippedScript(changed, digest));
  EXPECT_FALSE(qbzip::IsShippedScript(script + " ", digest));
  EXPECT_FALSE(qbzip::IsShippedScript("", digest));
  EXPECT_FALSE(qbzip::IsShippedScript(script, "")) << "a build without a script ships no digest";
}

// Each case goes through both steps. ParseScriptOutput trims a line, compares the prefix with its
// case and gives the trimmed rest of the first line that matches; ReadScriptList then splits that
// rest at the commas, trims the pieces and drops empty ones, but keeps duplicates. So "  PROTECTED
// .cab ,, .iso," becomes ".cab ,, .iso," and then .cab and .iso.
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
    // Reads the parsed line, not the expected one, so the two functions are tested as a chain.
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
  // Needs at least one entry before a verification runs, because front() of an empty deque is
  // undefined.
  std::deque<std::wstring> reports;
  bool elevationGranted = true;
  std::wstring sid = L"S-1-5-21-1-2-3-1001";
  std::string script = "param()\r\n";
  bool scriptReadable = true;
  // Computed once from the default `script`, which therefore has to be declared above it. A test
  // that assigns another `script` later leaves this digest as it was, and that is how a mismatch
  // comes about.
  std::string shippedSha256 = qbzip::Sha256Hex(script);
  int refusals = 0;
  std::vector<std::wstring> runs;  // "plain ...", "verify ...", "elevated ...", "pause 800"

  // The callbacks hold `this`, so the ScriptedHost must outlive the host it gives out, and they
  // see fields that change later. The digest alone is copied at the time of the call.
  qbzip::DefaultScriptHost Host() {
    qbzip::DefaultScriptHost host;
    host.scriptPath = L"C:\\Q\\resources\\Quorbit-SetDefaultZip.ps1";
    host.programPath = L"C:\\Q\\quorbit-zip.exe";
    host.runPowerShell = [this](const std::wstring& parameters, std::uint32_t timeoutMs) {
      // The switch is the sole mark that separates a verification from the plain run; both come
      // through this one callback.
      const bool verify = parameters.find(L"-VerifyOnly") != std::wstring::npos;
      runs.push_back((verify ? L"verify " : L"plain ") + Extensions(parameters) + L" " + std::to_wstring(timeoutMs));
      if (!verify) return plainOutput;
      std::wstring report = reports.front();
      if (reports.size() > 1) reports.pop_front();
      return report;
    };
    host.startElevated = [this](const std::wstring& parameters) {
      const std::wstring command = DecodedCommand(parameters);
      // rfind from position 0 can match at the start only, so this is a prefix test. Widening byte
      // by byte is enough because the scripts used here are ASCII.
      EXPECT_EQ(command.rfind(L"& {\n" + std::wstring(script.begin(), script.end()) + L"\n} ", 0), 0u) << "the script read";
      // 14 is the length of the searched text including its opening quote, so `at` is the first
      // character of the list, which is then cut at the closing quote.
      const std::size_t at = command.find(L" -Extensions '") + 14;
      runs.push_back(L"elevated " + command.substr(at, command.find(L'\'', at) - at) +
                     (command.find(L" -Sid ") != std::wstring::npos ? L" sid" : L""));
      return elevationGranted;
    };
    host.readScript = [this](std::string& bytes) {
      // The bytes are handed over even when the read is reported as failed, so the "unreadable"
      // case can be refused on the return value alone.
      bytes = script;
      return scriptReadable;
    };
    host.shippedSha256 = shippedSha256;
    host.refuseScript = [this] { ++refusals; };
    host.currentUserSid = [this] { return sid; };
    // Only records the wait, so the retry loop runs without real delays and its pauses show up in
    // order among the runs.
    host.pause = [this](std::uint32_t ms) { runs.push_back(L"pause " + std::to_wstring(ms)); };
    return host;
  }

  // For the unencoded parameters, where the list stands without quotes and ends at the next space.
  // 12 is the length of the searched text; "-RiskyExtensions" does not match, as the dash has to
  // come directly before "Extensions".
  static std::wstring Extensions(const std::wstring& parameters) {
    const std::size_t at = parameters.find(L"-Extensions ") + 12;
    return parameters.substr(at, parameters.find(L' ', at) - at);
  }
};

// .7z is reported as set and .rar as protected, which leaves .zip open. The first flag is false,
// though, so no elevated run is started for it.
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
  // Nothing held, or only extensions that are no association targets: not even the plain run may
  // start. Both flags are true, so they cannot be what holds it back.
  for (const Names& held : {Names{}, Names{L".jar", L".apk"}, Names{L".tbz2", L".lha"}}) {
    ScriptedHost script;
    const qbzip::DefaultScriptOutcome outcome = qbzip::RunDefaultAppScriptWith(script.Host(), held, true, true);
    EXPECT_TRUE(script.runs.empty()) << held.size();
    EXPECT_TRUE(outcome.setExtensions.empty() && outcome.blockedExtensions.empty());
  }
  ScriptedHost script;
  qbzip::DefaultScriptHost host = script.Host();
  // .zip is a valid target here, so the empty script path alone has to stop the run.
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
    // The plain run and one verification; with both targets reported nothing is left to elevate
    // for.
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
    // The elevated run being the last entry shows that neither a pause nor a verification came
    // after it. The result then rests on the report taken before the elevation.
    EXPECT_EQ(script.runs.back(), L"elevated .7z,.rar sid") << "refused: no verification follows";
    EXPECT_EQ(outcome.setExtensions, Names{L".zip"});
  }
}

TEST(DefaultScriptRuns, ScriptOtherThanTheShippedOneIsRefusedBeforeAnyElevation) {
  struct Case {
    const char* name;
    std::string script;
    bool readable;
    int refusals;
  } cases[] = {
      {"the shipped bytes", "param()\r\n", true, 0},
      {"other bytes", "param()\r\nRemove-Item C:\\*\r\n", true, 1},
      {"unreadable", "param()\r\n", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHost script;
    // Replaces the script but not the digest taken from the default one, so only the first and
    // third case match it.
    script.script = c.script;
    script.scriptReadable = c.readable;
    // The second report is reached only after an elevated run. A refused script therefore ends
    // with .zip alone, from the first report.
    script.reports = {L"DONE .zip", L"DONE .zip,.7z"};
    const auto outcome = qbzip::RunDefaultAppScriptWith(script.Host(), {L".zip", L".7z"}, true, false);
    EXPECT_EQ(script.refusals, c.refusals);
    const bool elevated = std::count(script.runs.begin(), script.runs.end(), L"elevated .7z sid") == 1;
    EXPECT_EQ(elevated, c.refusals == 0);
    EXPECT_EQ(outcome.setExtensions, c.refusals == 0 ? (Names{L".zip", L".7z"}) : Names{L".zip"});
  }
}

// The first report leaves .7z and .rar open, since .zip is set and .cab protected. Of the reports
// after the elevation, ".zip" covers neither, ".zip,.rar" lacks .7z, ".rar" is shorter than the
// one before, and ".zip,.rar,.7z" covers both. That makes four pauses, and the sixth report is
// never asked for.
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
  // The first, empty report belongs to the verification before the elevation. The six attempts
  // then get .7z, .rar, ".zip,.7z", ".gz,.tar" and twice the empty one, as the last is repeated.
  // None covers .rar together with the others, so the loop runs out; ".gz,.tar" has two entries as
  // well but comes later and does not replace ".zip,.7z".
  script.reports = {L"", L"DONE .7z", L"DONE .rar", L"DONE .zip,.7z", L"DONE .gz,.tar", L""};
  const auto outcome = qbzip::RunDefaultAppScriptWith(script.Host(), {L".zip", L".7z", L".rar"}, true, true);
  EXPECT_EQ(script.runs[2], L"elevated .zip,.7z,.rar") << "without a SID the switch is left out";
  EXPECT_EQ(std::count(script.runs.begin(), script.runs.end(), L"pause 800"), 6);
  // Plain run, verification and elevated run, then a pause and a verification for each of the six
  // attempts.
  EXPECT_EQ(script.runs.size(), 3u + 12u);
  EXPECT_EQ(outcome.setExtensions, (Names{L".zip", L".7z"}));
}

}  // namespace
