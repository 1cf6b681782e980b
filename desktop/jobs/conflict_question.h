// The answer source of the extract jobs: the stored policy "setExConflict",
// or the question to the user.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "desktop/jobs/conflict_plan.h"

namespace qbzip {

// "overwrite" and "skip" answer every collision without a question; any
// other value ("ask", the default) asks. With --no-ui there is nobody to
// ask: the plan is cancelled after a message on standard error, so nothing
// is extracted and nothing overwritten.
ConflictAnswer AnswerConflict(const ConflictHit& hit, std::int32_t remaining);

// The task dialog: overwrite (preselected), skip or rename, and "apply to
// all" (with the count of the collisions left when more than one). Cancel,
// Esc, the close box and a dialog that fails all cancel.
ConflictAnswer AskConflict(HWND owner, const ConflictHit& hit, std::int32_t remaining);

// The dialog's content: the name, the existing file's size and, when its
// time is known, " · " and the local date and time to the minute in the
// fixed form 2024-03-05 14:07.
std::wstring ConflictContentText(const ConflictHit& hit);

}  // namespace qbzip
