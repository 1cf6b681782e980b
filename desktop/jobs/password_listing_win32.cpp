// The password rule of the jobs around a listing: one question, one more run.
#include "desktop/jobs/archive_operations.h"

#include "desktop/jobs/prompts.h"
#include "desktop/jobs/utf8.h"

namespace qbzip {

bool ListWithPassword(const std::wstring& archive, std::vector<std::wstring>& entries, std::wstring* password) {
  const std::wstring first = password != nullptr ? *password : std::wstring();
  EngineResult result = ListArchive(archive, first, entries);
  if (result.ok) return true;
  if (!NeedsPassword(FromUtf8(result.error))) return false;  // the caller reports the failure
  PromptResult answer = AskPassword(DisplayNameOf(archive), nullptr);
  if (!answer.ok) return false;
  if (password != nullptr) *password = answer.text;
  // A second failure is not asked about again; the caller shows its message.
  return ListArchive(archive, answer.text, entries).ok;
}

}  // namespace qbzip
