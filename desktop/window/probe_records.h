// The UI text probe's record store and the plain rules it writes and
// measures by: the JSON lines, the DPI override, the overflow margins, the
// BMP layout of a capture and the cleaning of capture names. Everything
// here is portable; the hooks that feed the store are probe_hooks_win32.cpp.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qbzip {

// One text the program drew or set, and where.
struct ProbeTextRecord {
  std::wstring kind;     // "draw", "menu", "win", "msgbox", "dlgctl", "check", ...
  std::wstring text;     // never empty
  std::wstring context;  // the screen, then "|" and the hook's detail when it has one
  std::int32_t overflow = 0;  // 0 fits or unmeasured, 1 too wide, 2 too tall, 3 outside its parent
};

// One per process, created on first use and never emptied.
struct ProbeTextStore {
  std::vector<ProbeTextRecord> records;  // in capture order
  std::wstring screen = L"start";
  std::mutex lock;  // guards records and screen
};
ProbeTextStore& TheProbeTextStore();

// Appends a record; nothing for a null or empty text. A negative length
// means "up to the terminating zero".
void ProbeRecordText(const wchar_t* kind, const wchar_t* text, int length, std::int32_t overflow,
                     const std::wstring& detail);
void SetProbeScreen(const std::wstring& screen);
// A copy of the records so far, taken under the lock.
std::vector<ProbeTextRecord> ProbeRecordsSnapshot();

// UTF-8, with bytes below 0x20 as \u00xx and a backslash before '"' and '\'.
std::string ProbeJsonEscape(const std::wstring& text);
// {"k":"meta","lang":...,"hooks":N,"miss":N,"guard":N} and a line feed.
std::string ProbeMetaLine(const std::string& languageCode, std::int32_t hooks, std::int32_t misses,
                          std::uint32_t guardBits);
// {"k":...,"t":...,"x":...,"c":N} and a line feed.
std::string ProbeRecordLine(const ProbeTextRecord& record);

// The leading decimal number of QB_I18N_DPI when it lies in 48..480, else 0.
std::uint32_t ParseProbeDpi(const char* text);
// The screen QB_I18N_ONLY selects: its leading decimal number; 0 (every
// screen) when it is absent, empty or no number.
int ParseProbeScreenNumber(const char* text);

// Overflow of a drawn text measured at `measured` against the space it was
// given: one pixel of slack either way.
std::int32_t DrawnTextOverflow(bool wordBreak, int measuredWidth, int measuredHeight, int spaceWidth,
                               int spaceHeight);
// Overflow 3 when a control's rectangle (in its parent's client
// coordinates) leaves the parent's client area by more than a pixel to the
// right, at the bottom or at the left; the top is not compared.
bool ControlLeavesParent(int left, int right, int bottom, int parentWidth, int parentHeight);

// A 24-bit bottom-up BMP file: the 54 header bytes, then `rows`, which hold
// BmpRowStride(width) bytes per row, bottom row first.
std::size_t BmpRowStride(int width);
std::vector<std::uint8_t> BmpFileBytes(int width, int height, const std::vector<std::uint8_t>& rows);

// A dialog title as a capture name: each of \ / : * ? " < > | becomes "_".
std::wstring CleanCaptureTitle(std::wstring title);

}  // namespace qbzip
