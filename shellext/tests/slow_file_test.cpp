// Classifying a selection never waits on a file whose content is not on the
// disk. Offline and recall attributes are set only by cloud and storage
// drivers, so the tests give them through the test hook
// QB_ZIP_DROPTEST_ATTRS; the name then decides. The Windows 11 command reads
// content only in GetState with slow work allowed.
#include <gtest/gtest.h>

#include "shellext/tests/com_client.h"

namespace shelltest {
namespace {

ComPtr<IExplorerCommand> NewRoot() {
  return ShellExtension::Get().Create<IExplorerCommand>(kWin11Class, IID_IExplorerCommand);
}

// Row `row` of a fresh enumerator.
ComPtr<IExplorerCommand> Row(int row) {
  ComPtr<IExplorerCommand> root = NewRoot();
  ComPtr<IEnumExplorerCommand> children;
  ComPtr<IExplorerCommand> child;
  if (!root || FAILED(root->EnumSubCommands(children.Put()))) return child;
  children->Skip(static_cast<ULONG>(row));
  children->Next(1, child.Put(), nullptr);
  return child;
}

std::string TitleOf(IExplorerCommand* command, IShellItemArray* items, HRESULT* result = nullptr) {
  LPWSTR title = nullptr;
  HRESULT hr = command->GetTitle(items, &title);
  if (result != nullptr) *result = hr;
  std::string text = title != nullptr ? Narrow(title) : "";
  CoTaskMemFree(title);
  return text;
}

// The verbs QueryContextMenu inserts, in menu order.
std::vector<std::wstring> ClassicVerbs(IContextMenu* menu) {
  HMENU popup = CreatePopupMenu();
  HRESULT result = menu->QueryContextMenu(popup, 0, 1, 100, CMF_NORMAL);
  DestroyMenu(popup);
  std::vector<std::wstring> verbs;
  for (UINT i = 0; i < static_cast<UINT>(HRESULT_CODE(result)); ++i) {
    wchar_t verb[16] = {};
    menu->GetCommandString(i, GCS_VERBW, nullptr, reinterpret_cast<char*>(verb), 16);
    verbs.emplace_back(verb);
  }
  return verbs;
}

// Rows 0 to 6 as GetState with slow work allowed sees them.
std::string RowStates(IShellItemArray* items) {
  std::string states;
  for (int row = 0; row < 7; ++row) {
    ComPtr<IExplorerCommand> child = Row(row);
    EXPCMDSTATE state = ECS_DISABLED;
    EXPECT_EQ(child->GetState(items, TRUE, &state), S_OK);
    states += state == ECS_ENABLED ? "E" : state == ECS_HIDDEN ? "H" : "?";
  }
  return states;
}

TEST(SlowFiles, ContentThatIsNotOnTheDiskIsNeverRead) {
  const std::vector<std::wstring> byContent{L"qbzQ", L"qbzL", L"qbzE", L"qbzB"};
  const std::vector<std::wstring> byName{L"qbzQ", L"qbzL"};
  struct Case {
    const char* name;
    const wchar_t* attributes;  // hexadecimal bits the hook adds; empty: none
    std::vector<std::wstring> classic;
    std::string rows;
  };
  const Case cases[] = {
      {"local file", L"", byContent, "HHHHEEE"},
      {"read-only and archive bits", L"21", byContent, "HHHHEEE"},
      {"offline", L"1000", byName, "HHHHEHH"},
      {"recalled on open", L"40000", byName, "HHHHEHH"},
      {"recalled on data access", L"400000", byName, "HHHHEHH"},
      {"offline among other bits", L"0x1020", byName, "HHHHEHH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario scenario;
    scenario.UseHookLog();  // the hook needs the marker
    scenario.hooks.Set(L"QB_ZIP_DROPTEST_ATTRS", c.attributes);
    std::wstring download = scenario.folder.MakeFile(L"download", EmptyZipBytes());

    ComPtr<IContextMenu> menu = scenario.ContextMenu({download});
    ASSERT_TRUE(menu);
    EXPECT_EQ(ClassicVerbs(menu.Get()), c.classic);

    ComPtr<IShellItemArray> items = ShellItems({download});
    ASSERT_TRUE(items);
    EXPECT_EQ(RowStates(items.Get()), c.rows);
  }
}

TEST(SlowFiles, Windows11CommandReadsContentOnlyWhenSlowWorkIsAllowed) {
  Scenario scenario;
  const std::uint64_t built = 7000000;  // the held clock when the content is read
  scenario.HoldClock(built);
  std::wstring download = scenario.folder.MakeFile(L"download", EmptyZipBytes());
  ComPtr<IShellItemArray> items = ShellItems({download});
  ASSERT_TRUE(items);
  ComPtr<IExplorerCommand> root = NewRoot();
  ComPtr<IExplorerCommand> extract = Row(5);
  ASSERT_TRUE(root);
  ASSERT_TRUE(extract);

  // Without slow work the states wait for a second call.
  EXPCMDSTATE state = ECS_ENABLED;
  EXPECT_EQ(root->GetState(items.Get(), FALSE, &state), E_PENDING);
  EXPECT_EQ(state, ECS_HIDDEN);
  EXPECT_EQ(extract->GetState(items.Get(), FALSE, &state), E_PENDING);

  // Titles asked first go by the name alone: compressing is all it tells.
  EXPECT_EQ(TitleOf(root.Get(), items.Get()), "\"download.zip\"으로 압축하기");
  HRESULT hr = S_OK;
  EXPECT_EQ(TitleOf(extract.Get(), items.Get(), &hr), "");
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(root->GetState(items.Get(), FALSE, &state), E_PENDING) << "a name-only snapshot answers no state";

  // With slow work allowed the content decides, and the finished snapshot
  // then answers every call for two seconds, to the last millisecond.
  EXPECT_EQ(root->GetState(items.Get(), TRUE, &state), S_OK);
  EXPECT_EQ(state, ECS_ENABLED);
  scenario.HoldClock(built + 1999);
  EXPECT_EQ(TitleOf(root.Get(), items.Get()), "Quorbit Zip");
  EXPECT_EQ(TitleOf(extract.Get(), items.Get()), "download (2) 폴더에 풀기");
  EXPCMDSTATE quick = ECS_HIDDEN;
  EXPECT_EQ(extract->GetState(items.Get(), FALSE, &quick), S_OK);
  EXPECT_EQ(quick, ECS_ENABLED);
  // Then it is over: without slow work the state waits again.
  scenario.HoldClock(built + 2000);
  EXPECT_EQ(extract->GetState(items.Get(), FALSE, &quick), E_PENDING);
}

// A row shown from the content still runs when the menu stays open past the
// snapshot's two seconds: recomputing the names reads no content and keeps
// what the content said.
TEST(SlowFiles, RowShownFromTheContentRunsAfterTheSnapshotExpires) {
  Scenario scenario;
  scenario.UseHookLog();
  std::wstring download = scenario.folder.MakeFile(L"download", EmptyZipBytes());
  ComPtr<IShellItemArray> items = ShellItems({download});
  ASSERT_TRUE(items);
  ComPtr<IExplorerCommand> extract = Row(5);
  ASSERT_TRUE(extract);
  EXPCMDSTATE state = ECS_HIDDEN;
  ASSERT_EQ(extract->GetState(items.Get(), TRUE, &state), S_OK);
  ASSERT_EQ(state, ECS_ENABLED);
  Sleep(2100);
  EXPECT_EQ(TitleOf(extract.Get(), items.Get()), "download (2) 폴더에 풀기");
  EXPECT_EQ(extract->Invoke(items.Get(), nullptr), S_OK);
  EXPECT_EQ(scenario.Log(), (std::vector<std::wstring>{ExpectedSpawn(scenario.recorder.Program(), L"--extract-to",
                                                                      {download}, scenario.folder.Path())}));
}

}  // namespace
}  // namespace shelltest
