// The outcome of one pass of the shell extension's registration, a record of
// its own so the rules that fill it and the seam that fakes it need nothing
// else of the registration.
#pragma once

#include <string>
#include <vector>

namespace qbzip {

// What one registration pass came to. A fresh one: nothing changed.
struct ShellExtState {
  bool changed = false;     // the marker held another build's stamp
  std::wstring stamp;       // the stamp to record; set only when changed
  std::wstring markerPath;  // the marker file; set only when changed
  // Values written but not read back (per-user registration only), as
  // fixed descriptions in the order they are checked.
  std::vector<std::wstring> missingValues;
};

}  // namespace qbzip
