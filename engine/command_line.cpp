#include "engine/command_line.h"

#include "catalogue/translator.h"
#include "command_words/command_words.h"

#include <cctype>
#include <istream>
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

// What one scan fills; an action returns false after filling `message`.
struct ScanState {
  Request& request;
  ScanNotes& notes;
  const LineReader& readLine;
  std::string& message;
};

// What each option does; `value` is empty for one that takes none.
struct OptionAction {
  std::string_view name;
  bool (*apply)(ScanState& scan, const std::string& value);
};

template <std::string Request::*field>
bool SetText(ScanState& scan, const std::string& value) {
  scan.request.*field = value;
  return true;
}

constexpr OptionAction kOptionActions[] = {
    {"--format",
     [](ScanState& scan, const std::string& value) {
       scan.request.Format = value;
       scan.notes.FormatGiven = true;
       return true;
     }},
    {"--out", SetText<&Request::Out>},
    {"--in", SetText<&Request::In>},
    {"--dest", SetText<&Request::Dest>},
    {"--password", SetText<&Request::Password>},
    {"--password-stdin",
     [](ScanState& scan, const std::string&) {
       std::string line;
       const bool got = scan.readLine(line, '\n') != InputPiece::Nothing;
       if (got && !line.empty() && line.back() == '\r') line.pop_back();
       if (!got || line.empty()) {
         scan.message = TranslateUtf8("암호를 받지 못했습니다(표준입력이 비었습니다).");
         return false;
       }
       scan.request.Password = line;
       return true;
     }},
    // The catalogue reads the language from the command line itself.
    {"--lang", [](ScanState&, const std::string&) { return true; }},
    {"--base", SetText<&Request::Base>},
    {"--prefix", SetText<&Request::Prefix>},
    {"--append", SetText<&Request::Append>},
    {"--only",
     [](ScanState& scan, const std::string& value) {
       scan.request.Only.push_back(value);
       return true;
     }},
    // The rest of standard input, each name ended by a NUL byte: a name may
    // hold any other byte, a line break too, and is never taken for two. A
    // selection of any length fits in one run this way. Bytes left without
    // their NUL are a list cut short (its writer died): a cut name may name
    // a folder no one chose, so the whole list is refused.
    {"--only-stdin",
     [](ScanState& scan, const std::string&) {
       std::string name;
       for (;;) {
         switch (scan.readLine(name, '\0')) {
           case InputPiece::Ended:
             scan.request.Only.push_back(name);
             continue;
           case InputPiece::Nothing:
             return true;
           case InputPiece::Unended:
             scan.message =
                 TranslateUtf8("표준입력으로 받은 이름 목록이 중간에 끊겼습니다(마지막 이름이 NUL 로 끝나지 않았습니다) — 아무것도 하지 않았습니다.");
             return false;
         }
       }
     }},
    {"--overwrite",
     [](ScanState& scan, const std::string&) {
       scan.request.Overwrite = true;
       return true;
     }},
    {"--strip-root", SetText<&Request::StripRoot>},
    {"--from", SetText<&Request::From>},
    {"--to", SetText<&Request::To>},
    {"--preset",
     [](ScanState& scan, const std::string& value) {
       scan.notes.Preset = value;
       return true;
     }},
    {"--zipenc", SetText<&Request::ZipEncryption>},
    {"--level",
     [](ScanState& scan, const std::string& value) {
       scan.request.Level = ParseInt32(value);
       scan.notes.LevelGiven = true;
       return true;
     }},
    {"--threads",
     [](ScanState& scan, const std::string& value) {
       scan.request.Threads = ParseInt32(value);
       return true;
     }},
    {"--split",
     [](ScanState& scan, const std::string& value) {
       scan.request.SplitSize = ParseInt64(value);
       return true;
     }},
    {"--no-replace",
     [](ScanState& scan, const std::string&) {
       scan.request.NoReplace = true;
       return true;
     }},
};

const OptionAction* ActionFor(std::string_view name) {
  for (const OptionAction& action : kOptionActions)
    if (action.name == name) return &action;
  return nullptr;
}

}  // namespace

InputPiece ReadInputPiece(std::istream& in, std::string& line, char end) {
  line.clear();
  if (!std::getline(in, line, end)) return InputPiece::Nothing;
  // The end of input reached before `end` was met.
  return in.eof() ? InputPiece::Unended : InputPiece::Ended;
}

std::string NextOptionValue(const std::vector<std::string>& args, std::size_t& position) {
  if (position + 1 >= args.size()) return {};
  ++position;
  return args[position];
}

std::int32_t ParseInt32(const std::string& text) { return ParseDecimal<std::int32_t>(text); }

std::int64_t ParseInt64(const std::string& text) { return ParseDecimal<std::int64_t>(text); }

std::vector<std::string_view> ScannedOptionNames() {
  std::vector<std::string_view> names;
  for (const OptionAction& action : kOptionActions) names.push_back(action.name);
  return names;
}

bool ScanOptions(const std::vector<std::string>& args, std::size_t first, Request& request, ScanNotes& notes,
                 const LineReader& readLine, std::string& message) {
  ScanState state{request, notes, readLine, message};
  for (std::size_t k = first; k < args.size(); ++k) {
    const std::string& arg = args[k];
    // Which options exist and which take the next argument is the shared
    // list's to say: the desktop's runner and the language scan skip values
    // by it too.
    const EngineOption* option = FindEngineOption(arg);
    const OptionAction* action = option != nullptr ? ActionFor(option->name) : nullptr;
    if (action == nullptr) {
      request.Inputs.push_back(arg);
      continue;
    }
    const std::string value = option->takesValue ? NextOptionValue(args, k) : std::string();
    if (!action->apply(state, value)) return false;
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
