/*
 * Measures engine command lines and cuts a long list of names into groups that each fit one. The
 * fixed arguments are measured once, then names are added to a group until the next pair would
 * pass the limit.
 */
#include "desktop/jobs/engine_command_split.h"

#include "desktop/jobs/argument_quoting.h"
#include "desktop/jobs/engine_run_steps.h"

namespace qbzip {

std::size_t EngineCommandLineLength(const std::wstring& enginePath, const std::vector<std::wstring>& args) {
  // Measured as RunEngine builds it: the password moved to standard input.
  EngineCommand command;
  PrepareEngineCommand(args, command);
  // When the preparation refuses the arguments, they are measured as given.
  return EngineCommandLine(enginePath, command.refusal.empty() ? command.args : args).size();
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
  // The 1 is the space before the flag.
  const std::size_t flagLength = 1 + QuoteArg(flag).size();
  // Room for the pairs: the terminator takes one character of the limit.
  const std::size_t room = limit > base + 1 ? limit - base - 1 : 0;
  std::size_t used = 0;
  for (const std::wstring& name : names) {
    const std::size_t pair = flagLength + 1 + QuoteArg(name).size();
    // With limit 100 and base 40 the room is 59; pairs of 20 characters go two to a group, as a
    // third would make 60. An oversized name opens its own group, and the next name another.
    if (groups.empty() || used + pair > room) {
      groups.emplace_back();
      used = 0;
    }
    groups.back().push_back(name);
    used += pair;
  }
  return groups;
}

void AppendFlagPairs(std::vector<std::wstring>& args, const std::vector<std::wstring>& names,
                     const std::wstring& flag) {
  for (const std::wstring& name : names) {
    args.push_back(flag);
    args.push_back(name);
  }
}

}  // namespace qbzip
