// The archive's name in the browser's title, tree root and password prompt.
#include "desktop/window/archive_file_name.h"

#include <gtest/gtest.h>

namespace {

TEST(ArchiveFileName, LastComponentOfEveryPathShape) {
  const struct {
    const wchar_t* path;
    const wchar_t* name;
  } cases[] = {
      {L"C:\\Backups\\photos.zip", L"photos.zip"},
      {L"photos.zip", L"photos.zip"},
      {L"C:/Backups/photos.zip", L"photos.zip"},
      {L"C:\\Backups/old\\photos.zip", L"photos.zip"},
      {L"C:\\Backups\\photos.zip\\", L"photos.zip"},
      {L"C:\\Backups\\photos.zip\\\\/", L"photos.zip"},
      {L"\\\\server\\share\\photos.zip", L"photos.zip"},
      {L"\\\\?\\C:\\Backups\\photos.zip", L"photos.zip"},
      {L"\\\\?\\UNC\\server\\share\\photos.zip", L"photos.zip"},
      {L"C:photos.zip", L"photos.zip"},
      {L"\\photos.zip", L"photos.zip"},
      // Nothing to cut off: shown whole rather than as an empty item.
      {L"\\\\server\\share", L"\\\\server\\share"},
      {L"\\\\server\\share\\", L"\\\\server\\share\\"},
      {L"C:\\", L"C:\\"},
      {L"C:", L"C:"},
      {L"\\\\", L"\\\\"},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(qbzip::ArchiveFileName(c.path), c.name) << testing::PrintToString(c.path);
}

}  // namespace
