// Placeholder until delete and rename lands: reports that it is not built yet.
#include "engine/command_line.h"

#include "engine/events.h"

int Request::Delete() { return EmitError("delete: not built yet"); }
int Request::Rename() { return EmitError("rename: not built yet"); }
