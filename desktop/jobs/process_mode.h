// Process-wide flags of quorbit-zip. Set on the UI thread during start-up,
// before any other thread or window exists, never cleared, read afterwards.
#pragma once

namespace qbzip {

// The translation-capture run (--selftest-i18n=) or the updater's probe run
// (--qb-upd-probe): the settings store writes nothing, and dialogs and jobs
// skip their side effects.
extern bool ProbeMode;
// --no-ui: ReportMessage writes to standard error instead of showing a box.
extern bool NoUiMode;

}  // namespace qbzip
