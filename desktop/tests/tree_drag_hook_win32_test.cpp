// The tree-drag hook of quorbit-zip.exe as installed: the real window lists
// the archive with the real engine, QB_ZIP_TREEDRAGTEST drags one folder of
// its tree and QB_ZIP_DRAGDUMP takes the paths instead of a drop target.
// Exit code 0 for a folder the tree has (however deep), 4 for one it lacks;
// the dump is one path per line, and the files are bsdtar's byte for byte.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/tests/win32_test_support.h"

namespace qbzip {
namespace {

using testing::CountMatching;
using testing::FilesBelow;
using testing::ReadText;
using testing::TempFolder;
using testing::WinePathFromEnvironment;

// quorbit-zip.exe on `archive` with the hook's variables; its exit code, or
// -1 when it did not end within a minute (then it is ended).
int RunHook(const std::wstring& archive, const std::wstring& folder, const std::wstring& dump,
            const std::wstring& temp) {
  wchar_t systemTmp[MAX_PATH] = {}, systemTemp[MAX_PATH] = {};
  GetEnvironmentVariableW(L"TMP", systemTmp, MAX_PATH);
  GetEnvironmentVariableW(L"TEMP", systemTemp, MAX_PATH);
  SetEnvironmentVariableW(L"QB_ZIP_TREEDRAGTEST", folder.c_str());
  SetEnvironmentVariableW(L"QB_ZIP_DRAGDUMP", dump.c_str());
  SetEnvironmentVariableW(L"TMP", temp.c_str());
  SetEnvironmentVariableW(L"TEMP", temp.c_str());
  std::wstring command =
      L"\"" + WinePathFromEnvironment("QB_INSTALLED_DIR") + L"\\quorbit-zip.exe\" \"" + archive + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  const BOOL ok = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &started);
  const DWORD startError = ok ? 0 : GetLastError();
  // The variables were for the child; this process's next folders go where they did.
  SetEnvironmentVariableW(L"QB_ZIP_TREEDRAGTEST", nullptr);
  SetEnvironmentVariableW(L"QB_ZIP_DRAGDUMP", nullptr);
  SetEnvironmentVariableW(L"TMP", systemTmp);
  SetEnvironmentVariableW(L"TEMP", systemTemp);
  if (!ok) {
    ADD_FAILURE() << "could not start quorbit-zip.exe (" << testing::ErrorCodeText(startError) << ")";
    return -2;
  }
  UniqueHandle process(started.hProcess), thread(started.hThread);
  if (WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 99);
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<int>(code);
}

TEST(TreeDragHook, DragsTheNamedFolderOfEachFormatAndEndsWithItsCode) {
  const std::wstring fixtures = WinePathFromEnvironment("QB_DRAG_FIXTURES");
  ASSERT_FALSE(fixtures.empty()) << "QB_DRAG_FIXTURES is not set";
  struct Case {
    const wchar_t* archive;
    const wchar_t* folder;  // as the hook takes it
    int exitCode;
    const wchar_t* dragged;  // the folder dumped, below the temporary copy; null: no dump
  };
  const Case cases[] = {
      {L"tree.zip", L"docs", 0, L"docs"},
      // Four levels down: the tree has not inserted it before the hook opens its way.
      {L"tree.zip", L"a/b/c/d", 0, L"a\\b\\c\\d"},
      {L"tree.7z", L"a/b/c/d", 0, L"a\\b\\c\\d"},
      {L"tree.tar", L"한글 폴더", 0, L"한글 폴더"},
      {L"tree.tar", L"docs/sub", 0, L"docs\\sub"},
      // The top item is found, but dragging it does nothing.
      {L"tree.zip", L"<root>", 0, nullptr},
      {L"tree.zip", L"nowhere", 4, nullptr},
      {L"tree.7z", L"docs/nowhere", 4, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(std::wstring(c.archive) + L" " + c.folder));
    const TempFolder temp;
    const std::wstring dump = temp / L"dump.txt";
    EXPECT_EQ(RunHook(fixtures + L"\\" + c.archive, c.folder, dump, temp.Path()), c.exitCode);
    if (c.dragged == nullptr) {
      EXPECT_EQ(ReadText(dump), "<missing>") << "nothing dragged, nothing dumped";
      EXPECT_EQ(CountMatching(temp.Path(), L"qbd*.tmp"), 0);
      continue;
    }
    const std::string text = ReadText(dump);
    ASSERT_GT(text.size(), 2u);
    EXPECT_NE(text.compare(0, 3, "\xEF\xBB\xBF"), 0) << "no byte-order mark";
    ASSERT_EQ(text.find("\r\n"), text.size() - 2) << "one path on one CR LF line";
    const std::wstring path = FromUtf8(text.substr(0, text.size() - 2));
    const std::wstring dragged = c.dragged;
    ASSERT_GT(path.size(), dragged.size());
    EXPECT_EQ(path.substr(path.size() - dragged.size()), dragged);
    EXPECT_EQ(CountMatching(temp.Path(), L"qbd*.tmp"), 1) << "the copy stays with the dump hook";
    EXPECT_EQ(FilesBelow(path), FilesBelow(fixtures + L"\\ref\\" + c.archive + L"\\" + dragged))
        << "the files byte for byte as bsdtar extracts them";
  }
}

}  // namespace
}  // namespace qbzip
