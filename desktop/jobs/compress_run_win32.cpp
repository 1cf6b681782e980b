#include "desktop/jobs/compress_run.h"

#include "catalogue/translator.h"
#include "desktop/jobs/archive_operations.h"
#include "desktop/jobs/compress_notices.h"
#include "desktop/jobs/disk_access.h"
#include "desktop/jobs/engine_runner.h"
#include "desktop/jobs/message_box.h"
#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/report_message.h"
#include "desktop/jobs/split_pieces.h"
#include "desktop/jobs/utf8.h"

namespace qbzip {

namespace {

// A run with a window of its own, opened just before and closed right after.
// An add run's progress is shown and the pieces its engine made are noted.
EngineResult RunInOwnWindow(const std::wstring& title, HWND owner, const std::vector<std::wstring>& args,
                            SplitPiecesMade* pieces, bool& cancelled) {
  unsigned char cancel = 0;
  ProgressWindow progress(title, &cancel, owner);
  EngineEventSink sink;
  if (pieces != nullptr)
    sink = [&progress, pieces](const ArcEvent& event) {
      CompressProgressText(progress, event);
      NoteSplitPiece(event, *pieces);
    };
  EngineResult result = RunUnderProgress(progress, args, sink);
  progress.CloseProgress();
  cancelled = cancel != 0;
  return result;
}

}  // namespace

void ShowCompressMessage(HWND owner, const std::wstring& caption, const std::wstring& text, UINT flags) {
  if (NoUiMode) {
    ReportMessage(caption, text, flags);
    return;
  }
  ShowMessageBox(owner, text, caption, flags);
}

EngineResult RunUnderProgress(ProgressWindow& progress, const std::vector<std::wstring>& args,
                              const EngineEventSink& onEvent) {
  return RunEngine(LocateEngine(), args, onEvent, ProgressCancelTest(progress));
}

void CompressProgressText(ProgressWindow& progress, const ArcEvent& event) {
  if (event.op != "progress") return;
  progress.SetProgress(FormatTranslated(L"압축 중… %ls", FromUtf8(event.file).c_str()),
                       ProgressPercent(event.i, event.n));
}

CompressOutcome RunCompressJob(const CompressRequest& request, HWND owner) {
  CompressOutcome outcome;
  const CompressPlan plan = BuildCompressJob(request, {SystemPathExists, SystemIsFolder, SystemAnySplitPieceExists});
  if (!plan.ok) {
    ShowCompressMessage(MainWindowHandle(), L"Quorbit Zip", plan.error, MB_OK | MB_ICONWARNING | MB_TOPMOST);
    return outcome;
  }

  // The names the runs really wrote: a new archive whose planned name
  // something took after planning goes under the next free one, which the
  // engine's done line names, and the tests and the main window go to that.
  std::vector<std::wstring> testTargets = plan.testTargets;
  std::wstring singleArchive = plan.singleArchive;
  CompressNotices notices;
  for (std::size_t k = 0; k < plan.jobs.size(); ++k) {
    const CompressJob& job = plan.jobs[k];
    bool cancelled = false;
    SplitPiecesMade pieces;
    const EngineResult result =
        RunInOwnWindow(FormatTranslated(L"Quorbit Zip — 압축 중 → %ls", DisplayNameOf(job.output).c_str()), owner,
                       CompressArgs(job), &pieces, cancelled);
    // An engine ended from outside leaves the pieces it had cut: a set that
    // would open as a whole archive and is not one. Only those it said it
    // made go: a file someone else put under a piece name meanwhile stays.
    if ((cancelled || !result.ok) && job.split > 0)
      RemoveNewSplitPieces(job.output, pieces, [](const std::wstring& piece) { DeleteFileW(piece.c_str()); });
    if (cancelled) return outcome;
    if (!result.ok) {
      ShowCompressMessage(nullptr, L"Quorbit Zip", FormatTranslated(L"압축 실패: %ls", FromUtf8(result.error).c_str()),
                     MB_OK | MB_ICONERROR | MB_TOPMOST);
      return outcome;
    }
    const std::wstring written = result.written.empty() ? job.output : FromUtf8(result.written);
    if (k < testTargets.size()) testTargets[k] = written;
    if (singleArchive == job.output) singleArchive = written;
    notices.Add(DisplayNameOf(written), result.warnings);
  }

  for (const std::wstring& archive : testTargets) {
    std::vector<std::wstring> args = {L"test", L"--in", archive};
    if (!plan.testPassword.empty()) args.insert(args.end(), {L"--password", plan.testPassword});
    bool cancelled = false;
    const EngineResult result = RunInOwnWindow(
        FormatTranslated(L"Quorbit Zip — 테스트 중 → %ls", DisplayNameOf(archive).c_str()), owner, args, nullptr,
        cancelled);
    if (cancelled) return outcome;
    if (!result.ok) {
      ShowCompressMessage(nullptr, L"Quorbit Zip",
                     FormatTranslated(L"테스트 실패(%ls): %ls", DisplayNameOf(archive).c_str(),
                                      FromUtf8(result.error).c_str()),
                     MB_OK | MB_ICONERROR | MB_TOPMOST);
      return outcome;
    }
    notices.Add(DisplayNameOf(archive), result.warnings);
  }

  // A warning may mean a file changed while it was read and went in cut
  // short or padded: then the originals are the only sound copy.
  if (notices.Empty()) {
    if (!ProbeMode)
      for (const std::wstring& path : plan.deleteAfter)
        if (!SystemIsFolder(path)) DeleteFileW(path.c_str());
  } else {
    ShowCompressMessage(nullptr, Translate(L"Quorbit Zip — 알림"), notices.Text(!plan.deleteAfter.empty()),
                   MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
  }

  outcome.exitCode = 0;
  if (plan.hasSingleArchive) {
    outcome.singleArchive = singleArchive;
    outcome.singlePassword = plan.singlePassword;
  }
  return outcome;
}

}  // namespace qbzip
