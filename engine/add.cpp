// Placeholder until the add subcommand lands: reports that it is not built yet.
#include "engine/command_line.h"

#include "engine/events.h"

int Request::Add() { return EmitError("add: not built yet"); }
