/*
 * Turns the window's state into one compress job that appends to the open archive, runs it under a
 * progress window and reports how it ended. An archive whose format cannot be appended to is
 * refused before the engine starts. A run that fails for want of a password is repeated once with
 * the one the user types. Cancelling is told in the status bar, errors and warnings in boxes.
 */
#include "desktop/window/add_to_archive.h"

#include <commctrl.h>

#include "catalogue/translator.h"
#include "desktop/jobs/archive_operations.h"
#include "desktop/jobs/compress_formats.h"
#include "desktop/jobs/compress_notices.h"
#include "desktop/jobs/compress_plan.h"
#include "desktop/jobs/compress_run.h"
#include "desktop/jobs/option_tables.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/prompt_text.h"
#include "desktop/jobs/prompts.h"
#include "desktop/jobs/utf8.h"

namespace qbzip {

bool AddFilesToArchive(const MainWindowState& state, const std::vector<std::wstring>& files) {
  if (state.archivePath.empty() || files.empty()) return false;
  CompressJob job;
  // Output and append target are the same path, so the archive is extended in place.
  job.output = job.appendTo = state.archivePath;
  job.format = AppendFormatOf(state.archivePath);
  if (job.format.empty()) {
    ShowCompressMessage(state.window, L"Quorbit Zip", AppendRefusalText, MB_OK | MB_ICONINFORMATION);
    return false;
  }
  job.prefix = state.currentFolder;
  job.password = state.password;
  job.inputs = files;

  // The password rule of the jobs: an error that asks for one gets one
  // question and one more run.
  EngineResult result;
  // Shared by both runs and never reset: a cancel ends the loop.
  unsigned char cancelled = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    ProgressWindow progress(Translate(L"Quorbit Zip — 파일 추가"), &cancelled, state.window);
    progress.SetProgress(Translate(L"넣는 중…"), -1);
    result = RunUnderProgress(progress, CompressArgs(job), [&progress](const ArcEvent& event) {
      const std::wstring file = FromUtf8(event.file);
      progress.SetProgress(file.empty() ? std::wstring(Translate(L"넣는 중…"))
                                        : FormatTranslated(L"넣는 중… %ls", file.c_str()),
                           ProgressPercent(event.i, event.n));
    });
    progress.CloseProgress();
    // The second run always stops here, so a wrong typed password leaves its error in result for
    // the box below.
    if (cancelled || result.ok || attempt == 1 || !NeedsPassword(FromUtf8(result.error))) break;
    PromptResult answer = AskPassword(DisplayNameOf(state.archivePath), state.window);
    if (!answer.ok) return false;
    job.password = answer.text;
    WipePromptText(answer.text);
  }
  WipePromptText(job.password);
  // Tested before the result, so that a cancelled run is not shown as an error.
  if (cancelled) {
    SendMessageW(state.status, SB_SETTEXTW, 0,
                 reinterpret_cast<LPARAM>(Translate(L"추가를 취소했습니다(원본은 그대로입니다).")));
    return false;
  }
  if (!result.ok) {
    ShowCompressMessage(state.window, L"Quorbit Zip",
                        FormatTranslated(L"넣지 못했습니다: %ls", FromUtf8(result.error).c_str()), MB_OK | MB_ICONERROR);
    return false;
  }
  // Warnings do not undo the adding, so the answer is still true.
  CompressNotices notices;
  notices.Add(L"", result.warnings);
  if (!notices.Empty())
    ShowCompressMessage(state.window, Translate(L"Quorbit Zip — 알림"), notices.Text(false),
                        MB_OK | MB_ICONINFORMATION);
  return true;
}

}  // namespace qbzip
