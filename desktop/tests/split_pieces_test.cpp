// The pieces beside a split output: their names, and which of them a failed
// or cancelled run takes back (those its engine said it made).
#include "desktop/jobs/split_pieces.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "desktop/jobs/arc_event.h"

namespace {

// Numbers are padded to three digits, and the table covers one, two and three digits up to the end
// of the range, 999.
TEST(SplitPieces, NamedAsTheEngineNamesThem) {
  const struct {
    int number;
    const wchar_t* name;
  } cases[] = {{1, L"C:\\w\\x.zip.001"}, {42, L"C:\\w\\x.zip.042"}, {999, L"C:\\w\\x.zip.999"}};
  for (const auto& c : cases) EXPECT_EQ(qbzip::SplitPieceName(L"C:\\w\\x.zip", c.number), c.name) << c.number;
}

// A lone piece 999 must be found, so the check may not stop at the first gap. The output file
// itself does not count, nor do the numbers 000 and 1000.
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
    // The set plays the part of the disk, so every name the check asks about is answered without
    // touching real files.
    const auto exists = [&](const std::wstring& p) { return c.disk.count(p) != 0; };
    EXPECT_EQ(qbzip::AnySplitPieceExists(L"x.zip", exists), c.any) << c.what;
  }
}

TEST(SplitPieces, OnlyThePiecesTheEngineSaidItMadeAreTakenBack) {
  // As the runner decodes the engine's lines.
  const auto info = [](const std::string& msg) {
    // The message is pasted into the JSON text unescaped, so it must contain no quote or
    // backslash.
    return qbzip::ParseArcEvent("{\"op\":\"info\",\"msg\":\"" + msg + "\"}");
  };
  // The text is a valid piece message under another op, which shows that the op decides as well as
  // the message.
  const qbzip::ArcEvent notInfo = qbzip::ParseArcEvent(R"({"op":"progress","msg":"split piece=7"})");
  const qbzip::ArcEvent error = qbzip::ParseArcEvent(
      R"({"op":"error","msg":"분할: 같은 이름의 조각이 이미 있습니다(x.zip.015). 지우거나 다른 이름을 쓰십시오."})");
  const struct {
    const char* what;
    std::vector<qbzip::ArcEvent> events;
    std::vector<std::wstring> removed;
  } cases[] = {
      {"ended from outside after three pieces",
       {info("split piece=1"), info("split piece=2"), info("split piece=3")},
       {L"x.zip.001", L"x.zip.002", L"x.zip.003"}},
      {"the last piece number", {info("split piece=999")}, {L"x.zip.999"}},
      {"nothing made", {info("zstd threads=4")}, {}},
      // The engine takes back its pieces before its error line.
      {"the engine failed by itself", {info("split piece=1"), info("split piece=2"), error}, {}},
      {"other lines and malformed numbers",
       {info("split parts=3"), info("split piece=0"), info("split piece=1000"), info("split piece=2x"),
        info("split piece="), info("split piece=-1"), notInfo, info("split pieces=4")},
       {}},
  };
  for (const auto& c : cases) {
    // Each case starts with an empty record and feeds its events in order. The order counts: an
    // error after pieces 1 and 2 empties the record, so nothing is removed.
    qbzip::SplitPiecesMade made;
    for (const qbzip::ArcEvent& event : c.events) qbzip::NoteSplitPiece(event, made);
    std::vector<std::wstring> removed;
    // Removal goes through the callback, which records names here instead of deleting files. The
    // expected lists also fix the order, lowest number first.
    qbzip::RemoveNewSplitPieces(L"x.zip", made, [&](const std::wstring& piece) { removed.push_back(piece); });
    EXPECT_EQ(removed, c.removed) << c.what;
  }
}

}  // namespace
