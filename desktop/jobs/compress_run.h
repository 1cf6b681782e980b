// Carrying out a confirmed compress request: one engine `add` run per
// planned job under a progress window, the tests asked for, then deleting
// the originals. The first failure, cancel or refusal stops everything after
// it, and the originals go only when every run and test succeeded cleanly.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "desktop/jobs/compress_plan.h"
#include "desktop/jobs/engine_runner.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/prompt_text.h"

namespace qbzip {

// The result of a compress run (and of the new-archive dialog).
struct CompressOutcome {
  std::int32_t exitCode = 1;   // 0 when every job, test and the deletion step succeeded
  std::wstring singleArchive;  // the one archive made or changed, for the main window to open
  std::wstring singlePassword;
  ~CompressOutcome() { WipePromptText(singlePassword); }
};

// Runs the request on the UI thread; `owner` (or the main window) owns the
// progress windows.
CompressOutcome RunCompressJob(const CompressRequest& request, HWND owner);

// A message box of a compress job owned by `owner` (null: none); with
// --no-ui the line of ReportMessage on standard error instead.
void ShowCompressMessage(HWND owner, const std::wstring& caption, const std::wstring& text, UINT flags);

// One engine run of a compress job under `progress`. Its cancel test pumps
// the window's messages on every pass of the runner, so the window answers
// and Cancel works through long stretches without events (a large file,
// copying an archive's old entries, the read-back, a test run).
EngineResult RunUnderProgress(ProgressWindow& progress, const std::vector<std::wstring>& args,
                              const EngineEventSink& onEvent);

// The event callback of the `add` runs: progress events set the window's
// text ("압축 중… <file>") and percent.
void CompressProgressText(ProgressWindow& progress, const ArcEvent& event);

}  // namespace qbzip
