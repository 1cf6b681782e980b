// The words of the programs' command lines that more than one layer must
// tell apart from names: the catalogue's scan for the language switch, the
// engine's option scan and the desktop's engine runner all read an option's
// value by its position, so they share one list of the options that take one;
// and quorbit-zip reads everything after its job switch as a path.
#pragma once

#include <cstddef>
#include <string_view>

// The engine's options that take the next argument as their value, whatever
// it looks like ("--lang" among them; quorbit-zip's "--lang" takes one too).
bool TakesOptionValue(std::wstring_view argument);
bool TakesOptionValue(std::string_view argument);

// quorbit-zip's job switches ("--zip-here" ... "--mount"), compared whole.
bool IsJobSwitch(std::wstring_view argument);

// The index of the first job switch in arguments[1...], or `count` when there
// is none: what follows it is a path, never a switch or a flag.
template <typename Arguments>
std::size_t JobSwitchIndex(const Arguments& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i)
    if (IsJobSwitch(arguments[i])) return i;
  return arguments.size();
}
