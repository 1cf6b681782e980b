// The menus in the user's language: run with QB_LANG=en (the test
// shellext_com_test_en), the titles are the catalogue's English texts with
// the names filled in, and the Windows 11 title quotes the name the English
// format leaves unquoted.
#include <gtest/gtest.h>

#include "shellext/tests/com_client.h"

namespace shelltest {
namespace {

TEST(Translated, MenusSpeakTheUserLanguage) {
  Scenario scenario;
  std::wstring archive = scenario.folder.MakeFile(L"a.zip");
  ComPtr<IContextMenu> menu = scenario.ContextMenu({archive});
  ASSERT_TRUE(menu);
  HMENU filled = CreatePopupMenu();
  ASSERT_EQ(menu->QueryContextMenu(filled, 0, 1, 100, CMF_NORMAL), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 3));
  std::vector<MenuEntry> entries = MenuEntries(filled);
  DestroyMenu(filled);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(Narrow(entries[0].text), "&Extract to folder a");
  EXPECT_EQ(Narrow(entries[1].text), "Extract &Here");

  ComPtr<IShellItemArray> items = ShellItems({scenario.folder.MakeFile(L"report.txt")});
  ComPtr<IExplorerCommand> root = ShellExtension::Get().Create<IExplorerCommand>(kWin11Class, IID_IExplorerCommand);
  ASSERT_TRUE(root);
  LPWSTR title = nullptr;
  ASSERT_EQ(root->GetTitle(items.Get(), &title), S_OK);
  EXPECT_EQ(Narrow(title), "Compress to \"report.zip\"");
  CoTaskMemFree(title);
}

}  // namespace
}  // namespace shelltest
