// Placeholder until list and test lands: reports that it is not built yet.
#include "engine/command_line.h"

#include "engine/events.h"

int Request::List() { return EmitError("list: not built yet"); }
int Request::Test() { return EmitError("test: not built yet"); }
