// The engine's whole run after process set-up: scan the command line, apply
// the preset, dispatch to one subcommand and return its exit code.
#pragma once

#include <string>
#include <vector>

#include "engine/command_line.h"

// args[0] is the program's name; args[1] the subcommand.
// readLine serves --password-stdin and --only-stdin (standard input in the
// real program).
int ArcMain(const std::vector<std::string>& args, const LineReader& readLine);

// Reads standard input up to `end` with the stream's own line reader.
InputPiece ReadStandardInput(std::string& line, char end);

// Reports which ZIP encryption kinds the archive library accepts.
int RunEncryptionProbe();
