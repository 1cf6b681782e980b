/*
 * Turns paths from the command line into ZIP archives with no questions asked, either one archive
 * for the whole list or one for each path. Both ways choose the output name with
 * CompressOutputPath, build the engine's arguments in ZipArgs and run them under a ProgressWindow
 * that shares a cancel flag with the caller's loop. The flag is read after a run and before its
 * result, so a cancelled run is not reported as a failure. The progress window is closed before
 * the closing messages appear, and engine warnings are gathered in CompressNotices until then.
 */
#include "desktop/jobs/compress_verbs.h"

#include "catalogue/translator.h"
#include "desktop/jobs/archive_naming.h"
#include "desktop/jobs/archive_operations.h"
#include "desktop/jobs/archive_recognition.h"
#include "desktop/jobs/compress_notices.h"
#include "desktop/jobs/compress_plan.h"
#include "desktop/jobs/compress_run.h"
#include "desktop/jobs/disk_access.h"
#include "desktop/jobs/report_message.h"
#include "desktop/jobs/utf8.h"

namespace qbzip {

namespace {

void ReportNothingToCompress() {
  ReportMessage(L"Quorbit Zip", Translate(L"압축할 대상을 찾지 못했습니다.\n(경로가 사라졌거나 접근할 수 없습니다)"),
                MB_OK | MB_ICONWARNING);
}

// A verb would put the archive inside the root it compresses, and walk
// into it while writing it.
std::wstring RootRefusalText(const std::wstring& root) {
  // The root goes through EngineInputPath first, so the message shows the path in the form that
  // function gives it rather than as it was passed in.
  return FormatTranslated(L"드라이브 전체(%ls)는 압축할 수 없습니다. 그 안의 폴더나 파일을 골라 주십시오.",
                          EngineInputPath(root).c_str());
}

// The run of a compress verb: a ZIP at the normal preset.
std::vector<std::wstring> ZipArgs(const std::wstring& output, const std::vector<std::wstring>& inputs) {
  CompressJob job;
  job.output = output;
  job.inputs = inputs;
  job.format = L"zip";
  job.preset = L"normal";
  // CompressArgs receives only the fields set here; the rest of the job keeps the defaults of
  // CompressJob.
  return CompressArgs(job);
}

}  // namespace

std::int32_t ZipHere(const std::vector<std::wstring>& paths) {
  if (paths.empty()) {
    ReportNothingToCompress();
    return 1;
  }
  // All paths go into one archive, so a single root refuses the whole job before a name is chosen
  // or a window opens. ZipEach instead counts a root as one failure and goes on.
  for (const std::wstring& path : paths) {
    if (!IsRootFolder(path)) continue;
    ReportMessage(L"Quorbit Zip", RootRefusalText(path), MB_OK | MB_ICONWARNING);
    return 1;
  }
  // Something that appears under the name meanwhile stays: the engine then
  // takes the next free name.
  const std::wstring output = CompressOutputPath(paths);
  // The progress window holds the address of this flag, so the flag is declared first and outlives
  // the window.
  unsigned char cancelled = 0;
  ProgressWindow progress(Translate(L"Quorbit Zip — 압축 중"), &cancelled, nullptr);
  progress.SetProgress(FormatTranslated(L"압축 준비 중… %ls", FileNameOfPath(output).c_str()), -1);
  const EngineResult result = RunUnderProgress(
      progress, ZipArgs(output, paths), [&progress](const ArcEvent& event) { CompressProgressText(progress, event); });
  progress.CloseProgress();
  // This comes before the test of result.ok: a user who cancelled gets exit code 1 without an
  // error message.
  if (cancelled) return 1;
  if (!result.ok) {
    ReportMessage(L"Quorbit Zip", FormatTranslated(L"압축 실패: %ls", FromUtf8(result.error).c_str()),
                  MB_OK | MB_ICONERROR);
    return 1;
  }
  CompressNotices notices;
  // The source name is empty because there is just one archive to which the warnings can belong.
  notices.Add(L"", result.warnings);
  if (!notices.Empty())
    ReportMessage(Translate(L"Quorbit Zip — 알림"), notices.Text(false), MB_OK | MB_ICONINFORMATION);
  return 0;
}

std::int32_t ZipEach(const std::vector<std::wstring>& paths, std::uint64_t missingCount) {
  if (paths.empty()) {
    ReportNothingToCompress();
    return 1;
  }
  unsigned char cancelled = 0;
  ProgressWindow progress(Translate(L"Quorbit Zip — 각각 압축 중"), &cancelled, nullptr);
  const std::size_t count = paths.size();
  std::uint64_t made = 0;
  std::uint64_t failed = 0;
  std::wstring failures;
  CompressNotices notices;
  // The flag is tested here as well as after each run, since the root refusal below continues
  // without reaching the later test.
  for (std::size_t k = 0; k < count && !cancelled; ++k) {
    const std::wstring& path = paths[k];
    if (IsRootFolder(path)) {
      ++failed;
      failures += RootRefusalText(path) + L"\n";
      continue;
    }
    // The position counts from 1: the second of five paths gives "(2/5) ". The same prefix is used
    // for the preparing text and for each progress event of this path.
    const std::wstring prefix = L"(" + std::to_wstring(k + 1) + L"/" + std::to_wstring(count) + L") ";
    // Archives made earlier in this run exist already, so x.zip is followed by x (2).zip.
    const std::wstring output = CompressOutputPath({path});
    progress.SetProgress(
        FormatTranslated(L"%ls압축 준비 중… %ls", prefix.c_str(), FileNameOfPath(output).c_str()), -1);
    const EngineResult result =
        RunUnderProgress(progress, ZipArgs(output, {path}), [&progress, &prefix](const ArcEvent& event) {
          // Other kinds of event leave the text and the bar as they are.
          if (event.op != "progress") return;
          progress.SetProgress(
              FormatTranslated(L"%ls압축 중… %ls", prefix.c_str(), FromUtf8(event.file).c_str()),
              ProgressPercent(event.i, event.n));
        });
    // Leaving before the counters change keeps the interrupted archive out of both made and
    // failed, so the stop message counts finished archives only.
    if (cancelled) break;
    if (!result.ok) {
      ++failed;
      failures += DisplayNameOf(path) + L" — " + FromUtf8(result.error) + L"\n";
      continue;
    }
    ++made;
    // The notice is headed by the name the engine reports having written, which can differ from
    // the planned one when that name was taken meanwhile. The planned name serves when the engine
    // reports none.
    notices.Add(FileNameOfPath(result.written.empty() ? output : FromUtf8(result.written)), result.warnings);
  }
  progress.CloseProgress();

  const std::wstring madeText = std::to_wstring(made);
  if (cancelled) {
    // The runner has undone what the cancelled engine left; other jobs'
    // temporaries beside it are theirs and stay.
    ReportMessage(L"Quorbit Zip",
                  FormatTranslated(L"멈췄습니다 — 그때까지 %ls개를 압축했습니다.\n(만들다 만 임시 파일은 지웠습니다)",
                                   madeText.c_str()),
                  MB_OK | MB_ICONINFORMATION);
    return 1;
  }
  // Missing paths get their own message and do not alter the exit code: with two archives made,
  // one path missing and no failure, the result is still 0.
  if (missingCount != 0)
    ReportMessage(L"Quorbit Zip",
                  FormatTranslated(L"압축 %ls개를 끝냈습니다.\n다만 %ls개는 찾지 못해 건너뛰었습니다(경로가 사라졌거나 "
                                   L"접근할 수 없습니다).",
                                   madeText.c_str(), std::to_wstring(missingCount).c_str()),
                  MB_OK | MB_ICONWARNING);
  if (failed != 0) {
    // With three paths of which one failed, the head reads 2 made and 1 failed, followed by one
    // line for each failure. Notices of the archives that did succeed are appended here, because
    // the return below skips the separate notice message.
    std::wstring text =
        FormatTranslated(L"압축 %ls개 성공 · %ls개 실패\n\n", madeText.c_str(), std::to_wstring(failed).c_str()) +
        failures;
    if (!notices.Empty()) text += FormatTranslated(L"\n알림:\n%ls", notices.Lines().c_str());
    ReportMessage(L"Quorbit Zip", text, MB_OK | MB_ICONERROR);
    return 1;
  }
  if (!notices.Empty()) {
    ReportMessage(Translate(L"Quorbit Zip — 알림"),
                  FormatTranslated(L"압축 %ls개를 끝냈지만 알릴 것이 있습니다:\n\n%ls", madeText.c_str(),
                                   notices.Lines().c_str()),
                  MB_OK | MB_ICONINFORMATION);
  }
  return 0;
}

}  // namespace qbzip
