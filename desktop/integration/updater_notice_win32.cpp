// The notice after an update: last-version.txt in the state folder keeps the
// version that ran last, and a rise from a readable earlier version is shown
// once and logged.
#include <windows.h>

#include "catalogue/translator.h"
#include "desktop/integration/update_files.h"
#include "desktop/integration/update_state_rules.h"
#include "desktop/integration/updater_run.h"
#include "desktop/jobs/message_box.h"
#include "desktop/jobs/utf8.h"

namespace qbzip {

void ShowUpdatedNotice(const StoredUpdaterConfig& config, const std::wstring& stateFolder) {
  if (stateFolder.empty()) return;
  const std::wstring path = stateFolder + L"\\last-version.txt";
  std::string stored;
  if (!ReadSmallFile(path, stored, 64)) stored.clear();
  const LastVersionStep step = PlanLastVersion(stored, config.version);
  if (step.rewrite) WriteFileAll(path, step.fileText);
  if (!step.notify) return;
  UpdateLog("updated", step.logDetail);
  const std::wstring current = FromUtf8(config.version);
  const std::wstring previous = FromUtf8(step.previous);
  const std::wstring text = FormatTranslated(L"%ls %ls(으)로 업데이트되었습니다.\n이전 판: %ls",
                                             config.productName.c_str(), current.c_str(), previous.c_str());
  ShowMessageBox(config.closeWindow, text, config.productName, MB_ICONINFORMATION | MB_OK);
}

}  // namespace qbzip
