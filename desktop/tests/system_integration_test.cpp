// The integration's entry points: the probe-run switch, the text-file helper,
// and the seam through which tests keep every call away from the system.
#include "desktop/integration/system_integration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The first element is skipped as the program, and the rest are compared whole and without regard
// to case, so "=1" at the end spoils the match. The order counts: the switch is found before
// "--zip-here" but not after it.
TEST(SystemIntegration, ProbeRunSwitchAfterTheProgramWhateverItsCase) {
  using Args = std::vector<std::wstring>;
  EXPECT_TRUE(qbzip::HasUpdProbeArgument(Args{L"quorbit-zip.exe", L"--qb-upd-probe"}));
  EXPECT_TRUE(qbzip::HasUpdProbeArgument(Args{L"quorbit-zip.exe", L"x.zip", L"--QB-Upd-Probe"}));
  EXPECT_FALSE(qbzip::HasUpdProbeArgument(Args{L"--qb-upd-probe"})) << "the program itself is not an argument";
  EXPECT_FALSE(qbzip::HasUpdProbeArgument(Args{L"quorbit-zip.exe", L"--qb-upd-probe=1"}));
  EXPECT_FALSE(qbzip::HasUpdProbeArgument(Args{}));
  EXPECT_FALSE(qbzip::HasUpdProbeArgument(Args{L"quorbit-zip.exe", L"--zip-here", L"--qb-upd-probe"}))
      << "a name after a job switch is a path";
  EXPECT_TRUE(qbzip::HasUpdProbeArgument(Args{L"quorbit-zip.exe", L"--qb-upd-probe", L"--zip-here"}));
  EXPECT_FALSE(qbzip::IsUpdProbeRun());
}

TEST(SystemIntegration, TextFileWrittenAsUtf8OnlyWhenPathAndTextAreSet) {
  const auto folder = std::filesystem::temp_directory_path() / "qb-integration-text";
  // The folder name is fixed, so leftovers of an interrupted run are cleared first.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto file = folder / "stamp.txt";
  auto read = [&] {
    // Binary mode keeps the bytes as written, without line-end translation.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  // Two Hangul syllables, U+D55C and U+AE00, become three bytes each; no byte order mark comes
  // before the text.
  qbzip::WriteTextFileIfSet(file.wstring(), L"first \uD55C\uAE00");
  EXPECT_EQ(read(), "first \xED\x95\x9C\xEA\xB8\x80");
  qbzip::WriteTextFileIfSet(file.wstring(), L"2");
  EXPECT_EQ(read(), "2") << "replaced, not appended";
  // An empty text means no write at all: the file keeps "2" and is not cut to nothing.
  qbzip::WriteTextFileIfSet(file.wstring(), L"");
  EXPECT_EQ(read(), "2");
  qbzip::WriteTextFileIfSet(L"", L"text");
  std::filesystem::remove_all(folder);
}

TEST(SystemIntegration, InstalledEmptySeamDoesNothingAndAFilledOneIsCalled) {
  // The swap returns the seam that was in force. It is kept to the end of the test, where it has
  // to go back.
  const qbzip::IntegrationSeam system = qbzip::ReplaceIntegrationSeam(qbzip::IntegrationSeam{});
  EXPECT_FALSE(system.replacesSystem) << "the program starts with the system's own calls";
  // Even a seam with no functions filled in counts as installed, which is what keeps the calls
  // below away from the system.
  ASSERT_NE(qbzip::IntegrationFakes(), nullptr);
  // Where the seam has no function, the caller gets an empty or false result.
  EXPECT_FALSE(qbzip::EnsureShellExtension().changed);
  EXPECT_TRUE(qbzip::FirstRunAssociations().extensions.empty());
  EXPECT_FALSE(qbzip::RegisterFileAssociations(true, true).ok);
  EXPECT_FALSE(qbzip::WasAsked(L"default"));
  EXPECT_FALSE(qbzip::RestartExplorer(qbzip::ShellExtState{}));
  // These three return nothing, so they pass simply by coming back.
  qbzip::MarkAsked(L"default");
  qbzip::EnsureWin11Menu();
  qbzip::OpenDefaultAppsSettings();

  // Declared before the fake, which refers to it, and still alive when the system's seam is
  // restored below.
  std::vector<std::wstring> calls;
  qbzip::IntegrationSeam fake;
  fake.markAsked = [&](const std::wstring& kind) { calls.push_back(L"mark " + kind); };
  fake.wasAsked = [&](const std::wstring& kind) { return kind == L"default"; };
  fake.registerFileAssociations = [&](bool runScript, bool allowPicker) {
    calls.push_back(std::wstring(L"register ") + (runScript ? L"1" : L"0") + (allowPicker ? L"1" : L"0"));
    qbzip::AssociationResult result;
    result.ok = true;
    result.setExtensions = {L".zip"};
    return result;
  };
  qbzip::ReplaceIntegrationSeam(fake);
  qbzip::MarkAsked(L"default");
  EXPECT_TRUE(qbzip::WasAsked(L"default"));
  // Unequal flags show that they are not swapped on the way: true and false arrive as "register
  // 10".
  EXPECT_EQ(qbzip::RegisterFileAssociations(true, false).setExtensions, std::vector<std::wstring>{L".zip"});
  // Two entries for three calls, since the wasAsked fake answers without recording.
  EXPECT_EQ(calls, (std::vector<std::wstring>{L"mark default", L"register 10"}));
  qbzip::ReplaceIntegrationSeam(system);
  // With the system's seam back there are no fakes again, so later tests in this process start as
  // this one did.
  EXPECT_EQ(qbzip::IntegrationFakes(), nullptr);
}

}  // namespace
