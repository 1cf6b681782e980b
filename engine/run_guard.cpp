#include "engine/run_guard.h"

#include "catalogue/translator.h"
#include "engine/events.h"
#include "engine/rollback.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace {

// The last resort when even reporting throws: rollback and a fixed line,
// nothing allocated.
int ReportWithoutMemory() {
  EmergencyRollback();
  std::fputs("{\"op\":\"error\",\"msg\":\"out of memory\"}\n", stdout);
  std::fflush(stdout);
  return 1;
}

void RunUndo(const std::function<void()>& undo) {
  if (!undo) return;
  try {
    undo();
  } catch (...) {
    // The undo is best effort; the error line still follows.
  }
}

}  // namespace

int RunCatchingFailures(const std::function<int()>& operation, const std::function<void()>& undo) {
  std::string what;
  bool out_of_memory = false;
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  } catch (const std::exception& e) {
    try {
      what = e.what();
    } catch (...) {
      out_of_memory = true;
    }
  } catch (...) {
    what = "?";
  }
  RunUndo(undo);
  try {
    if (out_of_memory) {
      return EmitError(TranslateUtf8(
          "메모리가 모자라 작업을 끝내지 못했습니다 — 쓰던 것은 지우고 원래 파일은 그대로 두었습니다."));
    }
    return EmitError(FormatTranslatedUtf8(
        "예기치 못한 오류로 작업을 끝내지 못했습니다 — 쓰던 것은 지우고 원래 파일은 그대로 두었습니다: %s",
        what.c_str()));
  } catch (...) {
    return ReportWithoutMemory();
  }
}
