#include "engine/edit_hold.h"

#include "catalogue/translator.h"

#include <chrono>
#include <thread>

namespace {

// Long enough for another run's last steps (a check and a move), short
// enough that a user who started a second edit of a busy archive soon hears
// why it did not happen.
constexpr std::chrono::seconds kPatience{3};
constexpr std::chrono::milliseconds kRetryEvery{20};

}  // namespace

bool HoldForEdit(const std::string& archive, os::EditLock& lock, const std::string& busyText, std::string& message) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    os::ErrorCode error = 0;
    switch (lock.TryTake(archive, error)) {
      case os::EditLockTry::Held: return true;
      case os::EditLockTry::Failed:
        message = FormatTranslatedUtf8("열 수 없음: %s", (archive + " (" + os::SystemErrorText(error) + ")").c_str());
        return false;
      case os::EditLockTry::InTheWay:
        message = FormatTranslatedUtf8(
            "편집 잠금 자리에 이 프로그램의 것이 아닌 파일이나 폴더가 있습니다(원본 유지) — 옮기거나 이름을 바꾼 뒤 다시 "
            "시도해 주십시오: %s",
            lock.InTheWay().c_str());
        return false;
      case os::EditLockTry::Busy: break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      message = busyText;
      return false;
    }
    std::this_thread::sleep_for(kRetryEvery);
  }
}
