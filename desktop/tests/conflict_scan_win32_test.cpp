// The conflict scan on real folders under Wine: what counts as a file the
// engine would land on, with the names the Windows engine actually writes.
#include "desktop/jobs/conflict_scan.h"

#include <gtest/gtest.h>

#include "desktop/tests/win32_test_support.h"

namespace qbzip {
namespace {

using testing::MakeFolders;
using testing::TempFolder;
using testing::WriteText;

std::vector<std::wstring> HitNames(const std::vector<ConflictHit>& hits) {
  std::vector<std::wstring> names;
  for (const ConflictHit& hit : hits) names.push_back(hit.name);
  return names;
}

TEST(ConflictScan, FindsFilesWhereEntriesWouldLand) {
  TempFolder root;
  const std::wstring dest = root / L"out";
  WriteText(dest + L"\\docs\\a.txt", "12345");
  MakeFolders(dest + L"\\docs\\folder.txt");  // a folder where a file would land
  WriteText(root / L"outside.txt", "x");      // exists, but outside the destination
  WriteText(dest + L"\\aux_.c", "device-safe");  // what the engine writes for aux.c
  WriteText(dest + L"\\name_", "trailing dot");  // ... for "name."
  WriteText(dest + L"\\q_a", "colon");           // ... for "q:a"

  const std::vector<std::wstring> targets = {
      L"docs/a.txt", L"docs\\a.txt", L"docs/", L"docs/folder.txt", L"../outside.txt", L"", L"missing.txt",
      L"aux.c",      L"name.",       L"q:a",
  };
  const std::vector<std::wstring> hits = {L"docs/a.txt", L"docs\\a.txt", L"aux.c", L"name.", L"q:a"};
  for (const std::wstring& destination : {dest, dest + L"\\", dest + L"/"}) {
    const std::vector<ConflictHit> found = ScanConflicts(destination, targets);
    EXPECT_EQ(HitNames(found), hits) << "destination " << destination.size();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().size, 5);
    // Written just now: within a day of the clock.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const double nowMs =
        static_cast<double>(((static_cast<unsigned long long>(now.dwHighDateTime) << 32 | now.dwLowDateTime) -
                             116444736000000000ULL) /
                            10000ULL);
    EXPECT_NEAR(found.front().mtime, nowMs, 86400000.0);
  }
  EXPECT_TRUE(ScanConflicts(L"", targets).empty());
}

TEST(ConflictScan, PathsTooLongForTheBufferAreNotScanned) {
  TempFolder root;
  // Deep folders bring the full path just below and just above 1,040.
  std::wstring folder = root.Path();
  std::wstring relative;
  while (folder.size() < 900) {
    folder += L"\\" + std::wstring(60, L'd');
    relative += std::wstring(60, L'd') + L"/";
  }
  MakeFolders(folder);
  const std::size_t room = kConflictPathLimit - 1 - (folder.size() + 1);  // longest name that fits
  const std::wstring fits(room, L'f');
  const std::wstring tooLong(room + 1, L'g');
  WriteText(folder + L"\\" + fits, "fits");
  // Made through the \\?\ form, which has no such limit.
  WriteText(L"\\\\?\\" + folder + L"\\" + tooLong, "too long");
  ASSERT_TRUE(testing::IsFile(L"\\\\?\\" + folder + L"\\" + tooLong));

  const std::vector<ConflictHit> found = ScanConflicts(root.Path(), {relative + fits, relative + tooLong});
  EXPECT_EQ(HitNames(found), std::vector<std::wstring>{relative + fits});

  std::wstring longDestination = root.Path() + L"\\" + std::wstring(1100, L'x');
  EXPECT_TRUE(ScanConflicts(longDestination, {L"a"}).empty());
}

}  // namespace
}  // namespace qbzip
