// The pieces beside a split output: their names, and which of them a failed
// or cancelled run takes back, over a pretend disk.
#include "desktop/jobs/split_pieces.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

TEST(SplitPieces, NamedAsTheEngineNamesThem) {
  const struct {
    int number;
    const wchar_t* name;
  } cases[] = {{1, L"C:\\w\\x.zip.001"}, {42, L"C:\\w\\x.zip.042"}, {999, L"C:\\w\\x.zip.999"}};
  for (const auto& c : cases) EXPECT_EQ(qbzip::SplitPieceName(L"C:\\w\\x.zip", c.number), c.name) << c.number;
}

TEST(SplitPieces, AnyPieceOfTheWholeRangeCounts) {
  const struct {
    const char* what;
    std::set<std::wstring> disk;
    bool any;
  } cases[] = {
      {"none", {L"x.zip"}, false},
      {"the first", {L"x.zip.001"}, true},
      {"only the last", {L"x.zip.999"}, true},
      {"past the range", {L"x.zip.1000", L"x.zip.000"}, false},
      {"another output's", {L"x (2).zip.001", L"y.zip.001"}, false},
  };
  for (const auto& c : cases) {
    const auto exists = [&](const std::wstring& p) { return c.disk.count(p) != 0; };
    EXPECT_EQ(qbzip::AnySplitPieceExists(L"x.zip", exists), c.any) << c.what;
  }
}

TEST(SplitPieces, OnlyWhatTheRunMadeIsTakenBack) {
  std::set<std::wstring> disk = {L"x.zip.002", L"x.zip.010", L"x.zip", L"y.zip.001"};
  const auto exists = [&](const std::wstring& p) { return disk.count(p) != 0; };
  const qbzip::SplitPiecesBefore before = qbzip::NoteSplitPieces(L"x.zip", exists);
  // What a run ended from outside leaves: its first pieces, one far on.
  for (const wchar_t* made : {L"x.zip.001", L"x.zip.003", L"x.zip.999", L"y.zip.002"}) disk.insert(made);
  std::vector<std::wstring> removed;
  qbzip::RemoveNewSplitPieces(before, exists, [&](const std::wstring& piece) {
    removed.push_back(piece);
    disk.erase(piece);
  });
  EXPECT_EQ(removed, (std::vector<std::wstring>{L"x.zip.001", L"x.zip.003", L"x.zip.999"}));
  EXPECT_EQ(disk, (std::set<std::wstring>{L"x.zip.002", L"x.zip.010", L"x.zip", L"y.zip.001", L"y.zip.002"}));
}

}  // namespace
