// The updater's portable rules: start gates and the probe switch, SHA-256,
// the progress window's sums, request paths and staging names, and the
// machine's roll-back record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/integration/update_progress_rules.h"
#include "desktop/integration/update_sha256.h"
#include "desktop/integration/update_transport_rules.h"
#include "desktop/integration/updater_probe.h"
#include "desktop/integration/updater_run_rules.h"
#include "desktop/integration/updater_start_rules.h"

namespace qbzip {
namespace {

using Args = std::vector<std::wstring>;

// ProbeFileText returns the text to write for a command line, and an empty string stands for no
// file. The switch is matched without regard to case, but the version must match whole: the
// trailing space in "0.11.14 " is enough to refuse it.
TEST(UpdaterProbe, FileOnlyForTheRunningVersion) {
  struct Case {
    const char* name;
    Args arguments;
    std::string text;
  };
  const Case cases[] = {
      {"right version", {L"qz.exe", L"--qb-upd-probe", L"0.11.14"}, "ok 0.11.14\n"},
      {"switch in capitals", {L"qz.exe", L"--QB-UPD-PROBE", L"0.11.14"}, "ok 0.11.14\n"},
      {"another version", {L"qz.exe", L"--qb-upd-probe", L"0.11.13"}, ""},
      {"a longer text", {L"qz.exe", L"--qb-upd-probe", L"0.11.14 "}, ""},
      {"switch last: no version", {L"qz.exe", L"--qb-upd-probe"}, ""},
      {"no switch", {L"qz.exe", L"0.11.14"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProbeFileText(c.arguments, "0.11.14"), c.text);
  }
  // The sentinel text shows whether the out parameter was written. A switch that comes last is
  // still reported as found, yet leaves the value alone, so a caller that needs the value has to
  // preset it and cannot go by the return value.
  std::wstring value = L"untouched";
  EXPECT_TRUE(FindArgumentAfter(Args{L"qz", L"--a", L"1", L"--A", L"2"}, L"--a", &value));
  EXPECT_EQ(value, L"1") << "the first occurrence";
  value = L"untouched";
  EXPECT_TRUE(FindArgumentAfter(Args{L"qz", L"--a"}, L"--a", &value));
  EXPECT_EQ(value, L"untouched");
  // The search skips element 0, the program's own name, so "--a" there is not found even though a
  // value follows it.
  EXPECT_FALSE(FindArgumentAfter(Args{L"--a", L"x"}, L"--a", nullptr));
}

TEST(UpdaterStart, Gates) {
  // These facts pass every gate, and each refusal below changes one thing in them, so a refusal
  // can be put down to that change alone.
  const auto base = [] {
    UpdaterStartFacts facts;
    facts.appId = "zip";
    facts.hasVersion = true;
    facts.arguments = {L"quorbit-zip.exe"};
    return facts;
  };
  // Without this check, a base that was itself refused would let every case below pass for the
  // wrong reason.
  EXPECT_TRUE(UpdaterMayStart(base()));
  struct Case {
    const char* name;
    void (*change)(UpdaterStartFacts&);
  };
  const Case refusals[] = {
      {"no app id", [](UpdaterStartFacts& f) { f.appId.clear(); }},
      {"no version", [](UpdaterStartFacts& f) { f.hasVersion = false; }},
      {"probe run", [](UpdaterStartFacts& f) { f.arguments.push_back(L"--qb-upd-probe"); }},
      {"QB_NOUPDATE, even empty", [](UpdaterStartFacts& f) { f.noUpdateVariable = true; }},
      {"--shot anywhere", [](UpdaterStartFacts& f) { f.arguments = {L"qz", L"a.zip", L"--shot", L"b"}; }},
      {"--SELFTEST in capitals", [](UpdaterStartFacts& f) { f.arguments.push_back(L"--SELFTEST"); }},
      {"--qb-selftest", [](UpdaterStartFacts& f) { f.arguments.push_back(L"--qb-selftest"); }},
      {"--i18n-test", [](UpdaterStartFacts& f) { f.arguments.push_back(L"--i18n-test"); }},
      {"development marker", [](UpdaterStartFacts& f) { f.developmentMarker = true; }},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.name);
    // A fresh set for each case, so that changes do not pile up from one case to the next.
    UpdaterStartFacts facts = base();
    c.change(facts);
    EXPECT_FALSE(UpdaterMayStart(facts));
  }
  UpdaterStartFacts programOnly = base();
  programOnly.arguments = {L"--shot"};
  EXPECT_TRUE(UpdaterMayStart(programOnly)) << "the program's own name is no switch";
  UpdaterStartFacts similar = base();
  similar.arguments.push_back(L"--selftest-i18n=C:\\out");
  EXPECT_TRUE(UpdaterMayStart(similar)) << "only whole arguments count (that run stops elsewhere)";
}

TEST(UpdaterSha256, KnownDigestsWholeAndInPieces) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string million(1000000, 'a');
  Sha256Context context;
  ASSERT_TRUE(context.ok());
  // Fifteen pieces of 65,536 bytes make 983,040, and std::min cuts the last one to the remaining
  // 16,960. Each piece is a whole number of SHA-256's 64-byte blocks.
  for (std::size_t at = 0; at < million.size(); at += 65536)
    context.Feed(million.data() + at, std::min<std::size_t>(65536, million.size() - at));
  EXPECT_EQ(context.FinishHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(context.FinishHex(), "") << "a spent digest gives nothing";
}

TEST(UpdProgressWindow, SizesAtTheDpis) {
  struct Case {
    int dpi, width, height, buttonWidth, buttonHeight, font;
  };
  // Sizes scale by dpi/96 with halves rounded away from zero: at 120 dpi the height is 150 * 1.25
  // = 187.5, so 188, and the font is -17.5, so -18. The font height is negative because Win32 then
  // takes it as the character height without internal leading.
  const Case cases[] = {{96, 460, 150, 96, 28, -14}, {120, 575, 188, 120, 35, -18}, {144, 690, 225, 144, 42, -21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    const UpdBox window = UpdProgressWindowBox(c.dpi, 0, 0, 1920, 1040);
    EXPECT_EQ(window.width, c.width);
    EXPECT_EQ(window.height, c.height);
    // Centred with integer division: at 120 dpi the left edge is (1920 - 575) / 2 = 672, the half
    // pixel dropped.
    EXPECT_EQ(window.left, (1920 - c.width) / 2);
    EXPECT_EQ(window.top, (1040 - c.height) / 2);
    const UpdProgressControls controls = UpdProgressControlBoxes(c.dpi, 400);
    EXPECT_EQ(controls.cancel.width, c.buttonWidth);
    EXPECT_EQ(controls.cancel.height, c.buttonHeight);
    // The gap right of the button equals the label's left margin, so both sides of the 400-pixel
    // client width match.
    EXPECT_EQ(controls.cancel.left + controls.cancel.width + controls.label.left, 400) << "right-aligned";
    EXPECT_EQ(controls.label.width, controls.bar.width);
    EXPECT_EQ(controls.fontHeight, c.font);
  }
  // A work area that does not start at 0 (task bar on the left or top).
  const UpdBox shifted = UpdProgressWindowBox(96, 100, 50, 1100, 850);
  // The last two arguments are the right and bottom edges, not a width and height: 100 + (1000 -
  // 460) / 2 = 370, and for the top 50 + (800 - 150) / 2 = 375.
  EXPECT_EQ(shifted.left, 370);
  EXPECT_EQ(shifted.top, 375);
}

TEST(UpdProgressWindow, ReportsMoveTheBarAndWordTheLabel) {
  struct Case {
    const char* name;
    std::uint64_t received;
    std::int64_t total;
    std::uint64_t elapsedMs;
    bool moveBar;
    int position;
    bool withTime;
    int secondsLeft;
  };
  // The bar runs from 0 to 1000: 100 of 4096 gives 24.4, so 24. The time left is the remaining
  // amount at the average rate so far, cut to whole seconds plus one: half way after 2 s leaves 2
  // s and shows 3, and a finished download shows 1. With nothing received there is no rate, so no
  // time is given.
  const Case cases[] = {
      {"half way after 2 s", 2048, 4096, 2000, true, 500, true, 3},
      {"unknown total: megabytes only", 2048, 0, 2000, false, 0, false, 0},
      {"negative total", 2048, -1, 2000, false, 0, false, 0},
      {"first report within 0.5 s", 100, 4096, 400, true, 24, false, 0},
      {"nothing yet", 0, 4096, 3000, true, 0, false, 0},
      {"all of it", 4096, 4096, 8000, true, 1000, true, 1},
      {"truncated, not rounded", 2, 3, 1000, true, 666, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UpdProgressView view = DescribeUpdProgress(c.received, c.total, c.elapsedMs);
    EXPECT_EQ(view.moveBar, c.moveBar);
    // The position only means something when the bar is to move, so it is left unchecked for an
    // unknown total.
    if (c.moveBar) {
      EXPECT_EQ(view.barPosition, c.position);
    }
    EXPECT_EQ(view.withTimeLeft, c.withTime);
    EXPECT_EQ(view.secondsLeft, c.secondsLeft);
    // Received amounts count kilobytes here: 2048 is 2 megabytes.
    EXPECT_DOUBLE_EQ(view.receivedMegabytes, c.received / 1024.0);
  }
}

TEST(UpdateProtocolTexts, PathsNamesAndLines) {
  EXPECT_EQ(ManifestRequestPath(1800000000), L"/update/v1?t=1800000000");
  EXPECT_EQ(DownloadRequestPath("zip/QuorbitZip-0.12.0_x64.exe"), L"/dl/zip/QuorbitZip-0.12.0_x64.exe");
  EXPECT_EQ(DownloadRequestPath("zip/Quorbit Zip.exe"), L"/dl/zip/Quorbit%20Zip.exe");
  // Escaping works on the UTF-8 bytes, so one Korean character becomes three escapes. The slash
  // stays as it is, while "+" and "~" are escaped too.
  EXPECT_EQ(DownloadRequestPath("zip/\xED\x95\x9C+~.exe"), L"/dl/zip/%ED%95%9C%2B%7E.exe");
  // Only the part up to the first slash is dropped, so a deeper key keeps its inner folder.
  EXPECT_EQ(InstallerNameOfKey("zip/a/b.exe"), "a/b.exe");
  EXPECT_EQ(InstallerNameOfKey("nokey.exe"), "nokey.exe");
  EXPECT_EQ(ParseContentLength("4096"), 4096);
  // Text that is no number gives 0, the same value the progress cases above treat as an unknown
  // total.
  EXPECT_EQ(ParseContentLength("garbage"), 0);
  EXPECT_EQ(ParseContentLength(""), 0);
  EXPECT_EQ(ParseContentLength("99999999999999999999"), 0) << "out of range is no number";
  // The bytes 0x00 and 0x0a check that leading zeros are kept: six bytes always give twelve
  // lower-case digits.
  const unsigned char random[6] = {0x00, 0x0a, 0xff, 0x10, 0x7b, 0xc3};
  EXPECT_EQ(StagingFolderName(random), L"qbpc-upd-000aff107bc3");
  EXPECT_FALSE(StagingFolderExpired(86399));
  // The limit is inclusive: a folder expires at exactly 86,400 seconds, one day.
  EXPECT_TRUE(StagingFolderExpired(86400));
  EXPECT_FALSE(StagingFolderExpired(-1)) << "an age that cannot be read keeps the folder";
  EXPECT_FALSE(StagingFolderExpired(0));
  UpdateEntry entry;
  entry.latest = "0.12.0";
  entry.sha256 = std::string(64, 'a');
  entry.size = 4096;
  EXPECT_EQ(DryRunLine(entry, "C:\\T\\q.exe"), "would-run\t0.12.0\t" + std::string(64, 'a') + "\t4096\tsig-ok\tC:\\T\\q.exe\n");
}

TEST(MachineRefuse, RollBackResultsForTheSameTargetOnly) {
  struct Case {
    const wchar_t* result;
    const wchar_t* target;
    bool refuses;
  };
  // Both values are compared exactly, so a capital letter or a trailing space makes a result
  // unknown, and an unknown result does not refuse. An empty target matches no version.
  const Case cases[] = {
      {L"reverted", L"0.12.0", true},        {L"revert-unsafe", L"0.12.0", true},
      {L"restore-failed", L"0.12.0", true},  {L"stage-failed", L"0.12.0", true},
      {L"Reverted", L"0.12.0", false},       {L"reverted ", L"0.12.0", false},
      {L"ok", L"0.12.0", false},             {L"reverted", L"0.11.9", false},
      {L"reverted", L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.result, c.result + wcslen(c.result)));
    EXPECT_EQ(MachineRefusesValues(c.result, c.target, "0.12.0"), c.refuses);
  }
}

// The bytes of a UTF-16LE text as the registry returns them.
std::vector<unsigned char> Utf16Bytes(const std::wstring& text) {
  // Low byte first, and no terminator is added: the tests below depend on the text ending exactly
  // where the bytes do.
  std::vector<unsigned char> bytes;
  for (const wchar_t c : text) {
    bytes.push_back(static_cast<unsigned char>(c & 0xFF));
    bytes.push_back(static_cast<unsigned char>((c >> 8) & 0xFF));
  }
  return bytes;
}

TEST(MachineRefuse, RegistryTextEndsInsideTheBuffer) {
  // 64 characters fill a 128-byte buffer with no terminator: the text ends
  // at the buffer, never beyond it.
  std::vector<unsigned char> full = Utf16Bytes(std::wstring(64, L'r') + L"beyond");
  // The arguments are the data, the buffer's size and the data's length, both in bytes. The vector
  // really holds "beyond" after the first 128 bytes, so reading too far would show up as extra
  // characters in the result.
  EXPECT_EQ(RegistryTextInBuffer(full.data(), 128, 128), std::wstring(64, L'r'));
  EXPECT_EQ(RegistryTextInBuffer(full.data(), 128, 400), std::wstring(64, L'r')) << "a length past the buffer";
  // The explicit count of 16 (8 + 1 + 7) is needed because the constructor would otherwise stop at
  // the embedded null and lose "garbage".
  const std::vector<unsigned char> terminated = Utf16Bytes(std::wstring(L"reverted\0garbage", 16));
  const std::size_t size = terminated.size();
  EXPECT_EQ(RegistryTextInBuffer(terminated.data(), size, size), L"reverted");
  // Six bytes are three UTF-16 units, so the text ends before the terminator is reached.
  EXPECT_EQ(RegistryTextInBuffer(terminated.data(), size, 6), L"rev") << "the data's length decides";
  EXPECT_EQ(RegistryTextInBuffer(terminated.data(), size, 7), L"rev") << "an odd byte is dropped";
  EXPECT_EQ(RegistryTextInBuffer(terminated.data(), size, 0), L"");
  // Both characters have a high byte other than zero, so this fails if the two bytes are swapped
  // or the high one is dropped.
  const std::vector<unsigned char> korean = Utf16Bytes(L"\uD55C\uAE00");
  EXPECT_EQ(RegistryTextInBuffer(korean.data(), korean.size(), korean.size()), L"\uD55C\uAE00");
}

}  // namespace
}  // namespace qbzip
