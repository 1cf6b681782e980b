// The last step of a new archive: its finished temporary takes the name
// asked for. A plain `add --out` replaces what stands there (callers rely
// on it); with --no-replace nothing is replaced: the archive goes under the
// name while nothing has it, else under its next numbered variant free at
// that moment ("x (2).zip", numbering on from the name's own number), the
// check being the move itself.
#pragma once

#include <string>

// Moves `temporary` to `out`, or with `replace` false to the first of out's
// free variants. The name written, or empty with `message` set (the
// temporary then stays for the caller's rollback).
std::string MoveNewArchive(const std::string& temporary, const std::string& out, bool replace, std::string& message);
