/*
 * The portable core of both test modes: the job and the collation come in as functions.
 * RunSelfTest times one call of the job and reports it, while SortLinesForKoSortTest cuts,
 * converts, sorts and rejoins text in memory.
 */
#include "desktop/jobs/test_modes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "desktop/jobs/report_message.h"
#include "desktop/jobs/utf8.h"

namespace qbzip {

namespace {

constexpr std::size_t kLineBuffer = 4096;

}  // namespace

std::string SelfTestLine(double milliseconds, int pathCount, int result) {
  char line[128];
  // The size bound makes snprintf cut an overlong line instead of writing past the buffer.
  std::snprintf(line, sizeof line, "{\"op\":\"selftest\",\"ms\":%.1f,\"paths\":%d,\"rc\":%d}\n", milliseconds, pathCount,
                result);
  return line;
}

int RunSelfTest(const std::vector<std::wstring>& paths, const ZipHereJob& zipHere) {
  if (paths.empty()) {
    WriteStandardOutput(kSelfTestNoPathsLine);
    return 2;
  }
  // steady_clock is the performance counter on Windows.
  const auto start = std::chrono::steady_clock::now();
  // The clock spans the job alone; formatting and writing the line come afterwards.
  const int result = zipHere(paths);
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  WriteStandardOutput(SelfTestLine(elapsed.count(), static_cast<int>(paths.size()), result));
  return result;
}

std::string SortLinesForKoSortTest(const std::string& input, const TextOrder& order) {
  std::vector<std::wstring> lines;
  std::size_t position = 0;
  while (position < input.size()) {
    // One fgets call: up to and including a line feed, at most 4,095 bytes.
    const std::size_t limit = std::min(input.size(), position + kLineBuffer - 1);
    // A line of 5,000 bytes and its line feed comes as a piece of 4,095 bytes, then one of 906.
    std::size_t end = position;
    while (end < limit && input[end] != '\n') ++end;
    if (end < limit) ++end;  // the line feed belongs to this piece
    std::string piece = input.substr(position, end - position);
    position = end;
    while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) piece.pop_back();
    if (!piece.empty()) lines.push_back(FromUtf8(piece));
  }
  // Lines that `order` calls equal keep their input order.
  std::stable_sort(lines.begin(), lines.end(),
                   [&](const std::wstring& a, const std::wstring& b) { return order(a, b) < 0; });
  std::string output;
  // The last line gets a line feed even if the input had none.
  for (const std::wstring& line : lines) output += ToUtf8(line) + "\n";
  return output;
}

}  // namespace qbzip
