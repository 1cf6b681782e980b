#include "engine/command_line.h"

#include "catalogue/translator.h"

#include <cctype>
#include <limits>

namespace {

// Digits after optional white space and sign; saturates instead of
// overflowing so a huge value cannot wrap into a small one.
template <typename Int>
Int ParseDecimal(const std::string& text) {
  std::size_t k = 0;
  while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
  bool negative = false;
  if (k < text.size() && (text[k] == '+' || text[k] == '-')) {
    negative = text[k] == '-';
    ++k;
  }
  // Accumulate as a negative number: its range is the larger one.
  Int value = 0;
  const Int lowest = std::numeric_limits<Int>::min();
  bool saturated = false;
  for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
    Int digit = static_cast<Int>(text[k] - '0');
    if (saturated) continue;
    if (value < (lowest + digit) / 10) {
      saturated = true;
      value = lowest;
      continue;
    }
    value = static_cast<Int>(value * 10 - digit);
  }
  if (negative) return value;
  if (value == lowest) return std::numeric_limits<Int>::max();
  return static_cast<Int>(-value);
}

struct PresetRow {
  const char* name;
  const char* format;
  std::int32_t level;
};

constexpr PresetRow kPresets[] = {
    {"fast", "zip", 1},
    {"normal", "zip", 6},
    {"max", "7z", 9},
    {"turbo", "tzst", 12},
};

}  // namespace

std::string NextOptionValue(const std::vector<std::string>& args, std::size_t& position) {
  if (position + 1 >= args.size()) return {};
  ++position;
  return args[position];
}

std::int32_t ParseInt32(const std::string& text) { return ParseDecimal<std::int32_t>(text); }

std::int64_t ParseInt64(const std::string& text) { return ParseDecimal<std::int64_t>(text); }

bool ScanOptions(const std::vector<std::string>& args, std::size_t first, Request& request, ScanNotes& notes,
                 const LineReader& readLine, std::string& message) {
  for (std::size_t k = first; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (arg == "--format") {
      request.Format = NextOptionValue(args, k);
      notes.FormatGiven = true;
    } else if (arg == "--out") {
      request.Out = NextOptionValue(args, k);
    } else if (arg == "--in") {
      request.In = NextOptionValue(args, k);
    } else if (arg == "--dest") {
      request.Dest = NextOptionValue(args, k);
    } else if (arg == "--password") {
      request.Password = NextOptionValue(args, k);
    } else if (arg == "--password-stdin") {
      std::string line;
      bool got = readLine(line, '\n');
      if (got && !line.empty() && line.back() == '\r') line.pop_back();
      if (!got || line.empty()) {
        message = TranslateUtf8("암호를 받지 못했습니다(표준입력이 비었습니다).");
        return false;
      }
      request.Password = line;
    } else if (arg == "--lang") {
      NextOptionValue(args, k);  // the catalogue reads it from the command line itself
    } else if (arg == "--base") {
      request.Base = NextOptionValue(args, k);
    } else if (arg == "--prefix") {
      request.Prefix = NextOptionValue(args, k);
    } else if (arg == "--append") {
      request.Append = NextOptionValue(args, k);
    } else if (arg == "--only") {
      request.Only.push_back(NextOptionValue(args, k));
    } else if (arg == "--only-stdin") {
      // The rest of standard input, each name ended by a NUL byte: a name
      // may hold any other byte, a line break too, and is never taken for
      // two. A selection of any length fits in one run this way.
      for (std::string name; readLine(name, '\0');) request.Only.push_back(name);
    } else if (arg == "--overwrite") {
      request.Overwrite = true;
    } else if (arg == "--strip-root") {
      request.StripRoot = NextOptionValue(args, k);
    } else if (arg == "--from") {
      request.From = NextOptionValue(args, k);
    } else if (arg == "--to") {
      request.To = NextOptionValue(args, k);
    } else if (arg == "--preset") {
      notes.Preset = NextOptionValue(args, k);
    } else if (arg == "--zipenc") {
      request.ZipEncryption = NextOptionValue(args, k);
    } else if (arg == "--level") {
      request.Level = ParseInt32(NextOptionValue(args, k));
      notes.LevelGiven = true;
    } else if (arg == "--threads") {
      request.Threads = ParseInt32(NextOptionValue(args, k));
    } else if (arg == "--split") {
      request.SplitSize = ParseInt64(NextOptionValue(args, k));
    } else {
      request.Inputs.push_back(arg);
    }
  }
  return true;
}

bool ApplyPreset(const ScanNotes& notes, Request& request, std::string& message) {
  if (notes.Preset.empty()) return true;
  for (const PresetRow& row : kPresets) {
    if (notes.Preset == row.name) {
      if (!notes.FormatGiven) request.Format = row.format;
      if (!notes.LevelGiven) request.Level = row.level;
      return true;
    }
  }
  message = FormatTranslatedUtf8("알 수 없는 프리셋: %s (fast|normal|max|turbo)", notes.Preset.c_str());
  return false;
}
