/*
 * Keeps the captured UI texts in one process-wide list guarded by a mutex and turns them into JSON
 * lines, with small pure helpers beside it for settings, overflow and bitmaps. A record takes its
 * context from the screen name current when it is added, so SetProbeScreen must run before that
 * screen's texts appear. The snapshot is a copy, so a caller can format it with ProbeRecordLine
 * while further texts arrive.
 */
#include "desktop/window/probe_records.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "catalogue/translator.h"

namespace qbzip {

ProbeTextStore& TheProbeTextStore() {
  static ProbeTextStore store;
  return store;
}

void ProbeRecordText(const wchar_t* kind, const wchar_t* text, int length, std::int32_t overflow,
                     const std::wstring& detail) {
  if (text == nullptr) return;
  // Copied before the lock is taken. A length of zero or more is used as given, so the caller must
  // guarantee that many readable characters.
  std::wstring copy = length < 0 ? std::wstring(text) : std::wstring(text, static_cast<std::size_t>(length));
  if (copy.empty()) return;
  ProbeTextStore& store = TheProbeTextStore();
  std::lock_guard<std::mutex> hold(store.lock);
  std::wstring context = store.screen;
  if (!detail.empty()) context += L"|" + detail;
  // The kind becomes a std::wstring without a check, so it must not be null.
  store.records.push_back(ProbeTextRecord{kind, std::move(copy), std::move(context), overflow});
}

void SetProbeScreen(const std::wstring& screen) {
  ProbeTextStore& store = TheProbeTextStore();
  std::lock_guard<std::mutex> hold(store.lock);
  store.screen = screen;
}

std::vector<ProbeTextRecord> ProbeRecordsSnapshot() {
  ProbeTextStore& store = TheProbeTextStore();
  std::lock_guard<std::mutex> hold(store.lock);
  return store.records;
}

std::string ProbeJsonEscape(const std::wstring& text) {
  const std::string utf8 = Utf16ToUtf8(text.c_str());
  std::string escaped;
  escaped.reserve(utf8.size());
  for (const char c : utf8) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the
    // control-character test below without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", byte);
      escaped += code;
    } else {
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
  }
  return escaped;
}

std::string ProbeMetaLine(const std::string& languageCode, std::int32_t hooks, std::int32_t misses,
                          std::uint32_t guardBits) {
  // The language code is one of the catalogue's own and needs no escaping.
  return "{\"k\":\"meta\",\"lang\":\"" + languageCode + "\",\"hooks\":" + std::to_string(hooks) +
         ",\"miss\":" + std::to_string(misses) + ",\"guard\":" + std::to_string(guardBits) + "}\n";
}

std::string ProbeRecordLine(const ProbeTextRecord& record) {
  return "{\"k\":\"" + ProbeJsonEscape(record.kind) + "\",\"t\":\"" + ProbeJsonEscape(record.text) + "\",\"x\":\"" +
         ProbeJsonEscape(record.context) + "\",\"c\":" + std::to_string(record.overflow) + "}\n";
}

// Parsing stops at the first other character: "144x" gives 144, while " 144" and "500" give 0.
std::uint32_t ParseProbeDpi(const char* text) {
  if (text == nullptr) return 0;
  std::uint32_t value = 0;
  std::size_t digits = 0;
  for (; text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    value = value * 10 + static_cast<std::uint32_t>(text[digits] - '0');
    if (value > 480) return 0;  // also keeps a long run of digits from wrapping
  }
  if (digits == 0 || value < 48) return 0;
  return value;
}

int ParseProbeScreenNumber(const char* text) {
  if (text == nullptr) return 0;
  int value = 0;
  // The bound is tested before each step, so the largest result is 999999 and the int cannot
  // overflow.
  for (std::size_t i = 0; text[i] >= '0' && text[i] <= '9' && value < 100000; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// Wrapped text is judged by height alone, a single line by width alone. In a space 100 wide, a
// line of 101 fits and one of 102 gives 1.
std::int32_t DrawnTextOverflow(bool wordBreak, int measuredWidth, int measuredHeight, int spaceWidth,
                               int spaceHeight) {
  if (wordBreak) return measuredHeight > spaceHeight + 1 ? 2 : 0;
  return measuredWidth > spaceWidth + 1 ? 1 : 0;
}

bool ControlLeavesParent(int left, int right, int bottom, int parentWidth, int parentHeight) {
  return right > parentWidth + 1 || bottom > parentHeight + 1 || left < -1;
}

std::size_t BmpRowStride(int width) {
  // Rounds three bytes per pixel up to a multiple of four, as BMP rows require: width 5 needs 15
  // bytes and gets 16.
  return width <= 0 ? 0 : (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
}

namespace {

void PutLittleEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> BmpFileBytes(int width, int height, const std::vector<std::uint8_t>& rows) {
  // A zero or negative height leaves a file of headers alone.
  const std::size_t pixelBytes = BmpRowStride(width) * static_cast<std::size_t>(height > 0 ? height : 0);
  std::vector<std::uint8_t> file;
  file.reserve(54 + pixelBytes);
  file.push_back('B');
  file.push_back('M');
  PutLittleEndian(file, static_cast<std::uint32_t>(54 + pixelBytes), 4);
  PutLittleEndian(file, 0, 4);   // two reserved 16-bit fields
  PutLittleEndian(file, 54, 4);  // pixels follow the two headers
  PutLittleEndian(file, 40, 4);
  PutLittleEndian(file, static_cast<std::uint32_t>(width), 4);
  PutLittleEndian(file, static_cast<std::uint32_t>(height), 4);  // positive: bottom-up rows
  PutLittleEndian(file, 1, 2);
  PutLittleEndian(file, 24, 2);
  for (int field = 0; field < 6; ++field) PutLittleEndian(file, 0, 4);  // no compression, sizes and colours 0
  file.insert(file.end(), rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), pixelBytes)));
  // Pads short pixel data with zeros, so the file's length agrees with the size written in its
  // header.
  file.resize(54 + pixelBytes, 0);
  return file;
}

std::wstring CleanCaptureTitle(std::wstring title) {
  for (wchar_t& c : title) {
    // wcschr also finds the terminating zero of its set, so a zero character in the title needs
    // the second test to stay as it is.
    if (std::wcschr(L"\\/:*?\"<>|", c) != nullptr && c != L'\0') c = L'_';
  }
  return title;
}

}  // namespace qbzip
