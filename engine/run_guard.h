// No exception leaves a run: an allocation failure (a hostile archive can ask
// for a lot of memory) or any other exception ends it the way every failure
// does, with the run's own undo, the emergency rollback, one error line and
// exit code 1.
#pragma once

#include <functional>

// Runs `operation` and returns its result. When it throws: runs `undo` (the
// caller's own rollback, which may be empty), then reports the failure
// through EmitError and returns 1.
int RunCatchingFailures(const std::function<int()>& operation, const std::function<void()>& undo = {});
