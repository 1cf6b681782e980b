// The words of the programs' command lines that more than one layer must
// tell apart from names: the engine's scan, the desktop's engine runner and
// the catalogue's scan for the language switch all read an option's value by
// its position, so they share one list of the engine's options; and
// quorbit-zip's start-up, its language scan and the updater's probe read
// everything after a job switch as a path, so they share one list of those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// One option of quorbit-arc, compared whole and case-sensitively.
struct EngineOption {
  std::string_view name;
  bool takesValue;  // the next argument is its value, whatever it looks like
};

// Every option of quorbit-arc, in the order its scan compares them.
std::span<const EngineOption> EngineOptions();

// The option `argument` names, or nullptr when it names none.
const EngineOption* FindEngineOption(std::string_view argument);

// The engine's options that take the next argument as their value ("--lang"
// among them; quorbit-zip's "--lang" takes one too).
bool TakesOptionValue(std::wstring_view argument);
bool TakesOptionValue(std::string_view argument);

// quorbit-zip's job switches; the values are its launch verbs.
enum class JobSwitch : std::int32_t {
  ZipHere = 1,
  ZipEach = 2,
  ExtractHere = 3,
  ExtractTo = 4,
  ExtractSmart = 5,
  ExtractDialog = 6,
  Mount = 7,
};

// The job switch `argument` is ("--zip-here" ... "--mount", compared whole).
std::optional<JobSwitch> FindJobSwitch(std::wstring_view argument);
bool IsJobSwitch(std::wstring_view argument);

// The index of the first job switch in arguments[1...], or `count` when there
// is none: what follows it is a path, never a switch or a flag.
template <typename Arguments>
std::size_t JobSwitchIndex(const Arguments& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i)
    if (IsJobSwitch(arguments[i])) return i;
  return arguments.size();
}
