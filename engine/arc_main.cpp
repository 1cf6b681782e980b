/*
 * Maps the subcommand's name to a Request method through a table and returns that method's result
 * as the exit code. Options are scanned into the Request first, then the preset is applied from
 * the scan's notes, so a subcommand starts with its settings complete. A failure on the way ends
 * the run through EmitError.
 */
#include "engine/arc_main.h"

#include "catalogue/translator.h"
#include "engine/events.h"

#include <cstdio>
#include <iostream>

namespace {

struct SubcommandRow {
  const char* name;
  int (*run)(Request&);
};

constexpr SubcommandRow kSubcommands[] = {
    {"add", [](Request& r) { return r.Add(); }},
    {"extract", [](Request& r) { return r.Extract(); }},
    {"list", [](Request& r) { return r.List(); }},
    {"test", [](Request& r) { return r.Test(); }},
    {"rename", [](Request& r) { return r.Rename(); }},
    {"delete", [](Request& r) { return r.Delete(); }},
    {"encprobe", [](Request&) { return RunEncryptionProbe(); }},
};

}  // namespace

InputPiece ReadStandardInput(std::string& line, char end) { return ReadInputPiece(std::cin, line, end); }

int ArcMain(const std::vector<std::string>& args, const LineReader& readLine) {
  if (args.size() < 2) {
    return EmitError(TranslateUtf8("서브커맨드가 필요합니다: add|extract|list|test|rename|delete"));
  }
  const std::string& subcommand = args[1];
  Request request;
  if (args.size() > 2) {
    ScanNotes notes;
    std::string message;
    if (!ScanOptions(args, 2, request, notes, readLine, message)) return EmitError(message);
    if (!ApplyPreset(notes, request, message)) return EmitError(message);
  }
  // An unknown name is noticed only here, after the scan, so a faulty option is reported ahead of
  // it.
  for (const SubcommandRow& row : kSubcommands) {
    if (subcommand == row.name) return row.run(request);
  }
  return EmitError(FormatTranslatedUtf8("알 수 없는 서브커맨드: %s", subcommand.c_str()));
}
