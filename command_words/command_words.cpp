/*
 * Keeps the two word tables that command-line scans consult, and the exact, case-sensitive lookups
 * over them. Narrow and wide arguments share one template path for options: TakesOptionValue goes
 * through TakesValue and FindOption down to SameAscii. Job switches are matched as wide text in
 * FindJobSwitch, and IsJobSwitch only asks whether that found one. Both tables are constant, so
 * the option pointers and the span handed out stay valid for the whole run.
 */
#include "command_words/command_words.h"

namespace {

// The flag decides how far a scan advances: after "--password" even a word like "--out" is its
// value, while "--password-stdin" leaves the next word to be read on its own.
constexpr EngineOption kEngineOptions[] = {
    {"--format", true},   {"--out", true},         {"--in", true},    {"--dest", true},
    {"--password", true}, {"--password-stdin", false}, {"--lang", true}, {"--base", true},
    {"--prefix", true},   {"--append", true},      {"--only", true},  {"--only-stdin", false},
    {"--overwrite", false}, {"--strip-root", true}, {"--from", true}, {"--to", true},
    {"--preset", true},   {"--zipenc", true},      {"--level", true}, {"--threads", true},
    {"--split", true},    {"--no-replace", false},
};

struct JobSwitchWord {
  std::wstring_view name;
  JobSwitch job;
};

constexpr JobSwitchWord kJobSwitches[] = {
    {L"--zip-here", JobSwitch::ZipHere},           {L"--zip-each", JobSwitch::ZipEach},
    {L"--extract-here", JobSwitch::ExtractHere},   {L"--extract-to", JobSwitch::ExtractTo},
    {L"--extract-smart", JobSwitch::ExtractSmart}, {L"--extract-dialog", JobSwitch::ExtractDialog},
    {L"--mount", JobSwitch::Mount},
};

// Option names are ASCII, so a wide argument matches when it has the same
// code units.
template <typename Char>
bool SameAscii(std::basic_string_view<Char> argument, std::string_view name) {
  // Equal lengths come first: this keeps argument[k] in range and stops "--only-stdin" from
  // passing as "--only".
  if (argument.size() != name.size()) return false;
  for (std::size_t k = 0; k < name.size(); ++k)
    if (argument[k] != static_cast<Char>(name[k])) return false;
  return true;
}

template <typename Char>
const EngineOption* FindOption(std::basic_string_view<Char> argument) {
  for (const EngineOption& option : kEngineOptions)
    if (SameAscii(argument, option.name)) return &option;
  return nullptr;
}

template <typename Char>
bool TakesValue(std::basic_string_view<Char> argument) {
  const EngineOption* option = FindOption(argument);
  // A word that is no option takes no value, so the argument after it is judged by itself.
  return option != nullptr && option->takesValue;
}

}  // namespace

std::span<const EngineOption> EngineOptions() { return kEngineOptions; }

const EngineOption* FindEngineOption(std::string_view argument) { return FindOption(argument); }

bool TakesOptionValue(std::wstring_view argument) { return TakesValue(argument); }
bool TakesOptionValue(std::string_view argument) { return TakesValue(argument); }

std::optional<JobSwitch> FindJobSwitch(std::wstring_view argument) {
  for (const JobSwitchWord& word : kJobSwitches)
    if (argument == word.name) return word.job;
  return std::nullopt;
}

bool IsJobSwitch(std::wstring_view argument) { return FindJobSwitch(argument).has_value(); }
