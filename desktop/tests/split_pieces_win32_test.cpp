// The system's search for an output's split pieces, over real files: only
// "<name>.001" to "<name>.999" count, letter case aside, whatever else the
// search pattern matches.
#include "desktop/jobs/split_pieces.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/tests/win32_test_support.h"

namespace {

namespace fs = std::filesystem;

// The table mixes names that differ from a real piece in one respect, such as two digits, a fourth
// digit or a further ending. A folder counts as well, since it occupies the piece's name.
TEST(SplitPiecesSystem, FindsOnlyNumberedPiecesOfTheName) {
  const qbzip::testing::TempFolder temp;
  const fs::path dir = fs::path(temp.Path());
  const struct {
    const char* what;
    std::vector<std::wstring> files;
    std::vector<std::wstring> folders;
    bool any;
  } cases[] = {
      {"nothing beside it", {L"x.zip"}, {}, false},
      {"the first piece", {L"x.zip.001"}, {}, true},
      {"the last piece in other letter case", {L"X.ZIP.999"}, {}, true},
      {"a folder of a piece's name", {}, {L"x.zip.002"}, true},
      {"numbers out of the range", {L"x.zip.000", L"x.zip.1000", L"x.zip.01", L"x.zip.1"}, {}, false},
      {"other endings", {L"x.zip.abc", L"x.zip.00a", L"x.zip.001.txt", L"x.zip.tmp"}, {}, false},
      {"another output's pieces", {L"x (2).zip.001", L"xx.zip.001", L"x.zi.001"}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The row's index names its folder, so the third row uses "2" and no row sees another's files.
    // The subtraction works because c is a reference into the array, not a copy.
    const fs::path folder = dir / std::to_wstring(&c - cases);
    fs::create_directories(folder);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the search runs.
    for (const std::wstring& file : c.files) std::ofstream(folder / file) << "piece";
    for (const std::wstring& sub : c.folders) fs::create_directories(folder / sub);
    const std::wstring output = (folder / L"x.zip").wstring();
    EXPECT_EQ(qbzip::SystemAnySplitPieceExists(output), c.any);
  }
  // A folder that does not exist counts as having no pieces; the search failing is not an error.
  EXPECT_FALSE(qbzip::SystemAnySplitPieceExists((dir / L"missing" / L"x.zip").wstring()));
}

}  // namespace
