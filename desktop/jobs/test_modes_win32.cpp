/*
 * Runs the sort test between the standard streams, reading all input before it sorts or writes.
 */
#include <windows.h>

#include "desktop/jobs/korean_collation.h"
#include "desktop/jobs/report_message.h"
#include "desktop/jobs/test_modes.h"

namespace qbzip {

namespace {

std::string ReadAllStandardInput() {
  std::string all;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // Without a usable input handle the text is empty, so the sort yields no lines.
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return all;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) all.append(buffer, got);
  return all;
}

}  // namespace

int KoSortTest() {
  WriteStandardOutput(SortLinesForKoSortTest(ReadAllStandardInput(), CompareKorean));
  return 0;
}

}  // namespace qbzip
