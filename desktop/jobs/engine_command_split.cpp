#include "desktop/jobs/engine_command_split.h"

namespace qbzip {

namespace {

// TODO(extract): measure with the runner's QuoteArg once it is on main.
// The length of one argument quoted by the Windows command-line rules.
std::size_t QuotedLength(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg.size();
  std::size_t length = 2;
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') length += backslashes * 2 + 2;
    else length += backslashes + 1;
    backslashes = 0;
  }
  return length + backslashes * 2;
}

}  // namespace

std::size_t EngineCommandLineLength(const std::wstring& enginePath, const std::vector<std::wstring>& args) {
  std::size_t length = QuotedLength(enginePath);
  bool passwordMoved = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    // RunEngine hands the first plain password over on standard input and
    // leaves "--password-stdin" in its place.
    if (!passwordMoved && args[k] == L"--password" && k + 1 < args.size() &&
        args[k + 1].find_first_of(L"\r\n") == std::wstring::npos) {
      passwordMoved = true;
      length += 1 + QuotedLength(L"--password-stdin");
      ++k;
      continue;
    }
    length += 1 + QuotedLength(args[k]);
  }
  return length;
}

std::vector<std::vector<std::wstring>> SplitOnlyRuns(const std::wstring& enginePath,
                                                     const std::vector<std::wstring>& fixedArgs,
                                                     const std::vector<std::wstring>& names,
                                                     const std::wstring& flag, std::size_t limit) {
  std::vector<std::vector<std::wstring>> groups;
  if (names.empty()) {
    groups.emplace_back();
    return groups;
  }
  const std::size_t base = EngineCommandLineLength(enginePath, fixedArgs);
  const std::size_t flagLength = 1 + QuotedLength(flag);
  // Room for the pairs: the terminator takes one character of the limit.
  const std::size_t room = limit > base + 1 ? limit - base - 1 : 0;
  std::size_t used = 0;
  for (const std::wstring& name : names) {
    const std::size_t pair = flagLength + 1 + QuotedLength(name);
    if (groups.empty() || used + pair > room) {
      groups.emplace_back();
      used = 0;
    }
    groups.back().push_back(name);
    used += pair;
  }
  return groups;
}

}  // namespace qbzip
