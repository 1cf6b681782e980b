// The destination dialog's rules apart from its window.
#include "desktop/jobs/extract_dialog_rules.h"

#include <gtest/gtest.h>

namespace qbzip {
namespace {

TEST(ExtractDialogRules, FolderNamesWindowsCannotHoldAreRefused) {
  // A space is refused at either end, a dot at the end; the two dot names and the empty text are
  // refused as a whole.
  for (const wchar_t* bad : {L"", L".", L"..", L"a\\b", L"a/b", L"c:", L"*", L"q?", L"\"x\"", L"<", L">", L"a|b",
                             L" lead", L"trail ", L"trail."}) {
    EXPECT_TRUE(IsBadFolderName(bad)) << bad;
  }
  // Dots inside or in front are allowed, so a name such as .hidden can be made although the tree
  // does not list it.
  for (const wchar_t* good : {L"새 폴더", L"a.b", L".hidden", L"x y", L"a..b"}) EXPECT_FALSE(IsBadFolderName(good)) << good;
}

// The drive root keeps its backslash, since "C:" alone would mean the current folder of that
// drive. A name without a folder part comes back unchanged.
TEST(ExtractDialogRules, StartFolderOfAnArchive) {
  EXPECT_EQ(DialogArchiveFolder(L"C:\\w\\a.zip"), L"C:\\w");
  EXPECT_EQ(DialogArchiveFolder(L"C:\\a.zip"), L"C:\\");
  EXPECT_EQ(DialogArchiveFolder(L"a.zip"), L"a.zip");
  EXPECT_EQ(DialogArchiveFolder(L"\\\\srv\\share\\a.zip"), L"\\\\srv\\share");
}

TEST(ExtractDialogRules, TreeNamesDropDotFoldersAndSortStably) {
  // A comparison that sees only the first letter: equal keys keep their order.
  const auto firstLetter = [](const std::wstring& a, const std::wstring& b) {
    // Only the sign counts: negative, zero or positive, as with a string comparison. It reads
    // a[0], so it expects names that are not empty.
    return static_cast<int>(a[0]) - static_cast<int>(b[0]);
  };
  // b2 stays before b1 because the comparison calls them equal; a sort that is not stable could
  // swap them.
  EXPECT_EQ(TreeFolderNames({L"b2", L".git", L"a", L".", L"..", L"b1", L"c"}, firstLetter),
            (std::vector<std::wstring>{L"a", L"b2", L"b1", L"c"}));
}

// The old path must match in any letter case and end at a separator or at the end of the field:
// "older" begins with "old" but is another folder. What follows the match is kept as typed, even a
// forward slash.
TEST(ExtractDialogRules, RenameCarriesIntoThePathField) {
  const struct {
    const wchar_t* field;
    const wchar_t* result;  // null: left as it is
  } cases[] = {
      {L"C:\\w\\old", L"C:\\w\\new"},
      {L"C:\\W\\OLD\\inner", L"C:\\w\\new\\inner"},
      {L"c:\\w\\old/inner", L"C:\\w\\new/inner"},
      {L"C:\\w\\older", nullptr},
      {L"C:\\w", nullptr},
      {L"D:\\w\\old", nullptr},
  };
  for (const auto& c : cases) {
    const auto result = RenamedFieldText(c.field, L"C:\\w\\old", L"C:\\w\\new");
    if (c.result == nullptr) {
      EXPECT_FALSE(result.has_value()) << c.field;
    } else {
      // "-" stands in for a missing result, so the comparison fails with a readable text instead
      // of throwing.
      EXPECT_EQ(result.value_or(L"-"), c.result) << c.field;
    }
  }
}

// Both kinds of slash separate, and repeated or trailing ones leave no empty parts; a path made of
// separators alone has no parts.
TEST(ExtractDialogRules, PathPartsForTheTreeWalk) {
  EXPECT_EQ(FolderPathParts(L"C:\\a//b\\"), (std::vector<std::wstring>{L"C:", L"a", L"b"}));
  EXPECT_EQ(FolderPathParts(L"\\\\"), std::vector<std::wstring>{});
}

TEST(ExtractDialogRules, ItemPathJoinsTheTextsFromTheDriveDown) {
  using Texts = std::vector<std::wstring>;
  // The texts come in the order a walk from the item up to its parents meets them, so the drive is
  // last and the path is built from the back.
  const struct {
    Texts fromItemUp;
    const wchar_t* path;
  } cases[] = {
      {{L"C:\\"}, L"C:\\"},  // a drive keeps its backslash
      {{L"Users", L"C:\\"}, L"C:\\Users"},
      {{L"me", L"Users", L"C:\\"}, L"C:\\Users\\me"},
      {{L"a\\", L"D:\\"}, L"D:\\a"},  // one trailing backslash goes
      {{L"a\\\\", L"D:\\"}, L"D:\\a\\"},  // only one
      {{L"새 폴더", L"E:\\"}, L"E:\\새 폴더"},
      {{L"C:"}, L"C:\\"},
      {{L"CD:"}, L"CD:"},
      {{}, L""},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderPathOfItemTexts(c.fromItemUp), c.path) << c.path;
}

// Each folder in the list is the parent of the next, so listing them in order can open the tree
// level by level. Mixed and doubled slashes are evened out on the way.
TEST(ExtractDialogRules, OpeningWalkListsTheDriveThenEachFolderDown) {
  using Folders = std::vector<std::wstring>;
  const struct {
    const wchar_t* path;
    Folders folders;
  } cases[] = {
      {L"C:\\", {L"C:\\"}},
      {L"d:", {L"d:\\"}},
      {L"C:\\Users\\me/Downloads\\", {L"C:\\", L"C:\\Users", L"C:\\Users\\me", L"C:\\Users\\me\\Downloads"}},
      {L"Z:\\\\far\\\\away", {L"Z:\\", L"Z:\\far", L"Z:\\far\\away"}},
      // Nothing at the tree's root to start from: never listed relative to
      // the current folder.
      {L"\\\\server\\share\\folder", {}},
      {L"relative\\folder", {}},
      {L"1:\\x", {}},
      {L"CD:\\x", {}},
      {L"", {}},
  };
  // An empty list means there is nothing to walk: shares, relative paths and drives that are not
  // one letter all end there.
  for (const auto& c : cases) EXPECT_EQ(OpeningWalkFolders(c.path), c.folders) << c.path;
}

}  // namespace
}  // namespace qbzip
