// The UI text probe's plain rules: JSON lines, the DPI override, overflow
// margins, the BMP layout and capture names.
#include "desktop/window/probe_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qbzip {
namespace {

TEST(ProbeJson, EscapesControlBytesQuotesAndBackslashesOnly) {
  struct Case {
    std::wstring text;
    std::string json;
  };
  const Case cases[] = {
      {L"a\nb", "a\\u000ab"},
      {L"tab\there", "tab\\u0009here"},
      {L"say \"hi\"", "say \\\"hi\\\""},
      {L"C:\\dir", "C:\\\\dir"},
      {L"\x7f", "\x7f"},
      {L"\x1f\r", "\\u001f\\u000d"},
      {L"\xd55c\xae00", "\xed\x95\x9c\xea\xb8\x80"},  // Hangul stays raw UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(ProbeJsonEscape(c.text), c.json) << c.json;
}

TEST(ProbeJson, MetaAndRecordLines) {
  // Whole lines are compared, so the member order, the missing spaces and the final newline are
  // part of the format. The -2 shows that a negative number keeps its sign.
  EXPECT_EQ(ProbeMetaLine("zh-tw", 31, -2, 3), "{\"k\":\"meta\",\"lang\":\"zh-tw\",\"hooks\":31,\"miss\":-2,\"guard\":3}\n");
  const ProbeTextRecord record{L"msgbox", L"\"x\"\n", L"main|Segoe UI|w=-1|rtl=0", 2};
  EXPECT_EQ(ProbeRecordLine(record),
            "{\"k\":\"msgbox\",\"t\":\"\\\"x\\\"\\u000a\",\"x\":\"main|Segoe UI|w=-1|rtl=0\",\"c\":2}\n");
}

TEST(ProbeStore, RecordsCarryTheScreenAndDropEmptyTexts) {
  // The store is shared by the whole process and may already hold records, so every index below
  // counts from this size.
  const std::size_t before = ProbeRecordsSnapshot().size();
  ProbeRecordText(L"draw", L"early", -1, 0, L"");  // before any screen: "start"
  SetProbeScreen(L"menu");
  ProbeRecordText(L"menu", L"", -1, 0, L"");
  ProbeRecordText(L"menu", nullptr, -1, 0, L"x");
  ProbeRecordText(L"menu", L"Open here", 4, 1, L"Segoe UI");
  const std::vector<ProbeTextRecord> records = ProbeRecordsSnapshot();
  // Of the four calls, the empty and the null text leave no record, which makes two new ones.
  ASSERT_EQ(records.size(), before + 2);
  EXPECT_EQ(records[before].context, L"start");
  // The length 4 cuts "Open here" to its first four characters.
  EXPECT_EQ(records[before + 1].text, L"Open");
  // The context is the screen, then a bar and the detail. With an empty detail there is no bar, as
  // in "start" above.
  EXPECT_EQ(records[before + 1].context, L"menu|Segoe UI");
  EXPECT_EQ(records[before + 1].overflow, 1);
}

TEST(ProbeDpiOverride, AcceptsLeadingNumbersFrom48To480) {
  struct Case {
    const char* text;
    std::uint32_t dpi;
  };
  // Both ends of the range are accepted. Text without a leading number, a number out of range, one
  // too large for 32 bits and null all give 0.
  const Case cases[] = {{"47", 0},     {"48", 48},  {"144", 144}, {"480", 480},   {"481", 0},
                        {"144abc", 144}, {"abc", 0}, {"", 0},       {"99999999999", 0}, {nullptr, 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseProbeDpi(c.text), c.dpi) << (c.text ? c.text : "null");
}

TEST(ProbeScreenSelection, LeadingNumberOrEveryScreen) {
  EXPECT_EQ(ParseProbeScreenNumber("16"), 16);
  EXPECT_EQ(ParseProbeScreenNumber("21x"), 21);
  EXPECT_EQ(ParseProbeScreenNumber("0"), 0);
  EXPECT_EQ(ParseProbeScreenNumber(""), 0);
  EXPECT_EQ(ParseProbeScreenNumber("abc"), 0);
  EXPECT_EQ(ParseProbeScreenNumber(nullptr), 0);
}

TEST(ProbeOverflow, OnePixelOfSlack) {
  // The arguments are wrapped, text width and height, then box width and height. One line is
  // judged by its width: 101 in 100 passes although 50 is far above the height 10, and 102 gives
  // 1. Too much height in wrapped text gives 2.
  EXPECT_EQ(DrawnTextOverflow(false, 101, 50, 100, 10), 0);
  EXPECT_EQ(DrawnTextOverflow(false, 102, 10, 100, 10), 1);
  EXPECT_EQ(DrawnTextOverflow(true, 500, 21, 100, 20), 0);  // wrapped: only the height counts
  EXPECT_EQ(DrawnTextOverflow(true, 50, 22, 100, 20), 2);

  // The arguments are left, right and bottom, then the parent's width and height. One pixel
  // outside on all three sides still passes; two pixels on any one of them do not.
  EXPECT_FALSE(ControlLeavesParent(-1, 101, 201, 100, 200));
  EXPECT_TRUE(ControlLeavesParent(0, 102, 10, 100, 200));
  EXPECT_TRUE(ControlLeavesParent(0, 10, 202, 100, 200));
  EXPECT_TRUE(ControlLeavesParent(-2, 10, 10, 100, 200));
}

std::uint32_t ReadLittleEndian(const std::vector<std::uint8_t>& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  // Starts at the highest address, so the first byte ends up lowest: 36 00 00 00 in hex reads as
  // 54. The caller makes sure that `at + size` stays within the bytes.
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

TEST(ProbeBmp, HeaderAndPaddedBottomUpRows) {
  // Widths 1 to 4 need 3, 6, 9 and 12 bytes of pixels, so the padding is 1, 2, 3 and 0 bytes: each
  // possible amount once.
  for (int width = 1; width <= 4; ++width) {
    const int height = 2;
    const std::size_t stride = BmpRowStride(width);
    EXPECT_EQ(stride % 4, 0u);
    EXPECT_GE(stride, static_cast<std::size_t>(width) * 3);
    EXPECT_LT(stride, static_cast<std::size_t>(width) * 3 + 4);
    std::vector<std::uint8_t> rows(stride * height, 0);
    rows[0] = 0x11;           // bottom row, first pixel's blue
    rows[stride + 2] = 0x22;  // top row, first pixel's red
    const std::vector<std::uint8_t> file = BmpFileBytes(width, height, rows);
    // An assertion, because the reads below index into the file. The 54 bytes are the 14-byte file
    // header and the 40-byte info header.
    ASSERT_EQ(file.size(), 54 + stride * height) << width;
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(ReadLittleEndian(file, 2, 4), file.size());
    EXPECT_EQ(ReadLittleEndian(file, 10, 4), 54u);
    EXPECT_EQ(ReadLittleEndian(file, 14, 4), 40u);
    EXPECT_EQ(ReadLittleEndian(file, 18, 4), static_cast<std::uint32_t>(width));
    // In a BMP a positive height means that the bottom row comes first, which matches the order of
    // `rows`.
    EXPECT_EQ(ReadLittleEndian(file, 22, 4), static_cast<std::uint32_t>(height));
    EXPECT_EQ(ReadLittleEndian(file, 26, 2), 1u);
    EXPECT_EQ(ReadLittleEndian(file, 28, 2), 24u);
    // The remaining header fields, among them compression and palette size, are zero for plain
    // 24-bit pixels.
    for (std::size_t at = 30; at < 54; ++at) EXPECT_EQ(file[at], 0) << at;
    EXPECT_EQ(file[54], 0x11);
    EXPECT_EQ(file[54 + stride + 2], 0x22);
  }
  EXPECT_EQ(BmpRowStride(1), 4u);
  EXPECT_EQ(BmpRowStride(4), 12u);
}

TEST(ProbeCaptureNames, FileSystemCharactersBecomeUnderscores) {
  EXPECT_EQ(CleanCaptureTitle(L"a\\b/c:d*e?f\"g<h>i|j"), L"a_b_c_d_e_f_g_h_i_j");
  EXPECT_EQ(CleanCaptureTitle(L"\xc555\xd638 \xc785\xb825"), L"\xc555\xd638 \xc785\xb825");
}

}  // namespace
}  // namespace qbzip
