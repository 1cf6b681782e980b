#include "engine/arc_main.h"

#include "catalogue/translator.h"

#include <cstdio>

int ArcMain(const std::vector<std::string>& args) {
  (void)args;
  std::fputs(TranslateUtf8("사용법"), stderr);
  return 1;
}
