/*
 * Decides what happens to an existing file in the way of an extraction. AnswerConflict tries the
 * stored policy first, then cancels if no dialog may be shown, and otherwise passes the hit to
 * AskConflict. The dialog's radio button and check box are translated into a ConflictAnswer, whose
 * action words and applyToAll flag are what PlanConflicts reads.
 */
#include "desktop/jobs/conflict_question.h"

#include <commctrl.h>

#include <cstdio>

#include "catalogue/translator.h"
#include "desktop/jobs/archive_tree.h"
#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/report_message.h"
#include "desktop/jobs/settings_store.h"

namespace qbzip {

namespace {

// These identify the radio buttons and come back from the dialog as the choice, apart from the OK
// or Cancel button that closed it.
constexpr int kOverwriteChoice = 1001;
constexpr int kSkipChoice = 1002;
constexpr int kRenameChoice = 1003;

std::wstring LocalDateText(double mtime) {
  // Written as a negation so that NaN is turned away together with zero and negative times; the
  // date is then left out of the text.
  if (!(mtime > 0)) return std::wstring();
  // Milliseconds since 1970 become FILETIME ticks of 100 nanoseconds since 1601. One millisecond
  // is 10000 ticks, so an mtime of 1000 lies 10,000,000 ticks after the start of 1970.
  const std::uint64_t ticks = static_cast<std::uint64_t>(mtime) * 10000ULL + 116444736000000000ULL;
  FILETIME utc{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
  FILETIME local;
  SYSTEMTIME parts;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &parts)) return std::wstring();
  wchar_t text[40];
  std::swprintf(text, sizeof text / sizeof text[0], L" · %04u-%02u-%02u %02u:%02u", parts.wYear, parts.wMonth,
                parts.wDay, parts.wHour, parts.wMinute);
  return text;
}

}  // namespace

std::wstring ConflictContentText(const ConflictHit& hit) {
  return FormatTranslated(L"%ls\n기존: %ls", hit.name.c_str(), FormatSize(hit.size).c_str()) +
         LocalDateText(hit.mtime);
}

ConflictAnswer AnswerConflict(const ConflictHit& hit, std::int32_t remaining) {
  const std::wstring policy = ReadSettingString(L"setExConflict", L"ask");
  // The stored policy sets applyToAll, so the planner does not come back for the remaining hits.
  // It is tested before NoUiMode, which lets an extraction without a user interface proceed when a
  // policy is stored.
  if (policy == L"overwrite") return {false, L"overwrite", true};
  if (policy == L"skip") return {false, L"skip", true};
  if (NoUiMode) {
    ReportMessage(L"Quorbit Zip",
                  FormatTranslated(L"같은 이름의 파일이 이미 있는데 --no-ui 라서 물어볼 수 없어 아무것도 풀지 않았습니다: %ls",
                                   hit.name.c_str()),
                  MB_ICONWARNING);
    return {true, L"", false};
  }
  return AskConflict(nullptr, hit, remaining);
}

ConflictAnswer AskConflict(HWND owner, const ConflictHit& hit, std::int32_t remaining) {
  // The dialog configuration keeps bare pointers into this string and the verification text, so
  // both must live until TaskDialogIndirect returns.
  const std::wstring content = ConflictContentText(hit);
  std::wstring verification = Translate(L"모든 파일에 적용");
  // With three collisions left the check box text ends in " (3개)"; for the last one the count is
  // omitted.
  if (remaining > 1) verification += FormatTranslated(L" (%ls개)", std::to_wstring(remaining).c_str());

  const TASKDIALOG_BUTTON choices[] = {
      {kOverwriteChoice, Translate(L"덮어쓰기\n기존 파일을 새 파일로 바꿉니다")},
      {kSkipChoice, Translate(L"건너뛰기\n이 파일은 풀지 않습니다")},
      {kRenameChoice, Translate(L"이름 변경\n«이름 (2)» 처럼 비켜서 풉니다")},
  };
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = OwnerWindow(owner);
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW |
                   (IsRightToLeft() ? TDF_RTL_LAYOUT : 0);
  config.dwCommonButtons = TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON;
  config.pszWindowTitle = Translate(L"Quorbit Zip — 중복 확인");
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszMainInstruction = Translate(L"같은 이름의 파일이 이미 있습니다");
  config.pszContent = content.c_str();
  config.cRadioButtons = sizeof choices / sizeof choices[0];
  config.pRadioButtons = choices;
  config.nDefaultRadioButton = kOverwriteChoice;
  config.pszVerificationText = verification.c_str();

  int button = 0;
  int choice = 0;
  BOOL applyToAll = FALSE;
  // The choice is read only after OK. A radio button is preselected, so without this test a closed
  // dialog could pass for a decision to overwrite.
  if (FAILED(TaskDialogIndirect(&config, &button, &choice, &applyToAll)) || button != IDOK) {
    return {true, L"", false};
  }
  const wchar_t* action = choice == kSkipChoice ? L"skip" : choice == kRenameChoice ? L"rename" : L"overwrite";
  return {false, action, applyToAll != FALSE};
}

}  // namespace qbzip
