// The disk-name rule of entry_names.h (WindowsSafeName, DiskEntryName) on
// its own: it needs nothing of the archive library, so the desktop program
// links it (qb_entry_names) and names files exactly as the engine writes them.
#include "engine/entry_names.h"

#include <string>
#include <string_view>

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows treats these as devices whatever follows the first dot, and after
// trailing spaces are dropped from that part: CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, and COM and LPT followed by a digit 0-9 or by one of the
// superscript digits 1, 2 and 3 (U+00B9, U+00B2, U+00B3).
bool IsDeviceName(std::string_view base) {
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper;
  for (char c : base) upper += AsciiUpper(c);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (upper == device) return true;
  if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) return false;
  const std::string_view number = std::string_view(upper).substr(3);
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::string SafeComponent(std::string_view part) {
  std::string out(part);
  if (out.empty() || out == "." || out == "..") return out;
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') c = '_';
  }
  std::size_t dot = out.find('.');
  std::size_t base_end = dot == std::string::npos ? out.size() : dot;
  if (IsDeviceName(std::string_view(out).substr(0, base_end)))
    out = out.substr(0, base_end) + "_" + out.substr(base_end);
  for (std::size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i) out[i - 1] = '_';
  return out;
}

}  // namespace

std::string WindowsSafeName(std::string_view entry_path) {
  std::string out;
  out.reserve(entry_path.size() + 2);
  std::size_t start = 0;
  for (;;) {
    std::size_t sep = entry_path.find_first_of("/\\", start);
    std::string_view part = entry_path.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    out += SafeComponent(part);
    if (sep == std::string_view::npos) break;
    out += entry_path[sep];
    start = sep + 1;
  }
  return out;
}

std::string DiskEntryName(std::string_view entry_path) {
#ifdef _WIN32
  return WindowsSafeName(entry_path);
#else
  return std::string(entry_path);
#endif
}
