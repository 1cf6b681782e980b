// Placeholder until extraction lands: reports that it is not built yet.
#include "engine/command_line.h"

#include "engine/events.h"

int Request::Extract() { return EmitError("extract: not built yet"); }
