// The password rule of the jobs around a listing: one question, one more run.
#include "desktop/jobs/archive_operations.h"

#include <windows.h>

#include "catalogue/translator.h"
#include "desktop/jobs/extract_operations.h"
#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/prompt_text.h"
#include "desktop/jobs/prompts.h"
#include "desktop/jobs/report_message.h"
#include "desktop/jobs/utf8.h"

namespace qbzip {

namespace {

// A large or slow archive lists for a long time: the program answers
// meanwhile and the user may stop it. Owned by the main window when there is
// one, which its callers keep disabled.
EngineResult ListUnderProgress(const std::wstring& archive, const std::wstring& password,
                               std::vector<std::wstring>& entries, bool& cancelled) {
  unsigned char cancelFlag = 0;
  ProgressWindow progress(FormatTranslated(L"Quorbit Zip — 푸는 중%ls", ProgressTitleSuffix.c_str()), &cancelFlag,
                          nullptr);
  progress.SetProgress(Translate(L"목록을 읽는 중…"), -1);
  EngineResult result = ListArchive(archive, password, entries, ProgressCancelTest(progress));
  progress.CloseProgress();
  cancelled = cancelFlag != 0;
  return result;
}

}  // namespace

bool CannotAskForPassword(const std::wstring& archive) {
  if (!NoUiMode) return false;
  ReportMessage(L"Quorbit Zip",
                FormatTranslated(L"비밀번호가 필요한데 --no-ui 라서 물어볼 수 없습니다: %ls", DisplayNameOf(archive).c_str()),
                MB_ICONERROR);
  return true;
}

ListingEnd ListWithPassword(const std::wstring& archive, std::vector<std::wstring>& entries, std::wstring* password) {
  bool cancelled = false;
  EngineResult result =
      ListUnderProgress(archive, password != nullptr ? *password : std::wstring(), entries, cancelled);
  if (cancelled) return ListingEnd::kCancelled;
  if (result.ok) return ListingEnd::kListed;
  if (!NeedsPassword(FromUtf8(result.error))) return ListingEnd::kFailed;  // the caller reports the failure
  if (CannotAskForPassword(archive)) return ListingEnd::kFailed;
  PromptResult answer = AskPassword(DisplayNameOf(archive), nullptr);
  if (!answer.ok) {
    WipePromptText(answer.text);
    return ListingEnd::kFailed;
  }
  if (password != nullptr) {
    WipePromptText(*password);  // assigning over it could leave the old one in a freed buffer
    *password = answer.text;
  }
  // A second failure is not asked about again; the caller shows its message.
  result = ListUnderProgress(archive, answer.text, entries, cancelled);
  WipePromptText(answer.text);
  if (cancelled) return ListingEnd::kCancelled;
  return result.ok ? ListingEnd::kListed : ListingEnd::kFailed;
}

}  // namespace qbzip
