// The two test modes of quorbit-zip's start-up: --selftest, which times the
// zip-here job over its paths and reports one JSON line, and --kosort-test,
// which sorts standard input's lines in Korean collation.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qbzip {

using ZipHereJob = std::function<int(const std::vector<std::wstring>& paths)>;
using TextOrder = std::function<int(const std::wstring& a, const std::wstring& b)>;

// The line --selftest writes without an existing path (exit code 2).
inline constexpr const char* kSelfTestNoPathsLine = "{\"op\":\"selftest\",\"error\":\"no-paths\",\"rc\":2}\n";
std::string SelfTestLine(double milliseconds, int pathCount, int result);
// Writes the self-test's line on standard output and returns its exit code:
// 2 without paths, otherwise what `zipHere` returned.
int RunSelfTest(const std::vector<std::wstring>& paths, const ZipHereJob& zipHere);

// The lines of `input` as fgets with a 4,096-byte buffer reads them (a longer
// line comes in pieces of at most 4,095 bytes), trailing CR and LF removed,
// empty pieces skipped, sorted stably by `order`, each followed by "\n".
std::string SortLinesForKoSortTest(const std::string& input, const TextOrder& order);
// Standard input sorted with CompareKorean onto standard output; returns 0.
int KoSortTest();

}  // namespace qbzip
