#include "engine/temporary_archive.h"

#include "catalogue/translator.h"
#include "engine/events.h"
#include "engine/rollback.h"

namespace {

// Names tried after the first before the run gives up: far more than a
// folder holds by accident, few enough to end soon where every name fails.
constexpr int kFurtherNames = 9999;

std::string FailureText(const std::string& path, os::ErrorCode error, const char* fallback) {
  std::string text = os::IsDiskFull(error) ? DiskFullMessage(path) : os::SystemErrorText(error);
  return text.empty() ? std::string(TranslateUtf8(fallback)) : text;
}

}  // namespace

bool TemporaryArchive::Create(const std::string& target, std::string& message) {
  const std::string base = target + ".qb-tmp-" + std::to_string(os::ProcessId());
  os::ErrorCode error = 0;
  // As the extraction's journal is numbered: the plain name, then "-2" on.
  for (int n = 1; n <= kFurtherNames + 1; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    bool made = false;
    {
      // Made and registered in one step for the rollback: an interrupt
      // never finds a registered name that is not the run's file.
      os::InterruptGuard guard;
      made = file_.OpenNew(name, error, os::NewFileAccess::OwnerOnly);
      if (made) RegisterPendingTemp(name);
    }
    if (made) {
      path_ = name;
      EmitInfoNow("write temporary=" + path_);
      return true;
    }
    if (!os::IsNameTaken(error)) break;
  }
  message = FailureText(base, error, "open 실패");
  return false;
}

bool TemporaryArchive::Close(std::string& message) {
  os::ErrorCode error = 0;
  if (file_.Close(error)) return true;
  message = FailureText(path_, error, "쓰기 실패");
  return false;
}

void TemporaryArchive::Abandon() {
  os::ErrorCode ignored = 0;
  file_.Close(ignored);
}
