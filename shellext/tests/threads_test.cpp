// Explorer calls the library from several threads at once: Windows 11
// commands over different selections share the cached selection snapshot,
// and classic menus share the cached menu bitmap. Each thread must still get
// the titles of its own selection, and nothing may be left alive.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shellext/tests/com_client.h"

namespace shelltest {
namespace {

TEST(Threads, SnapshotAndBitmapCachesServeEveryThread) {
  Scenario scenario;
  const std::vector<std::wstring> files{scenario.folder.MakeFile(L"alpha.txt"), scenario.folder.MakeFile(L"beta.txt"),
                                        scenario.folder.MakeFile(L"gamma.zip")};
  const std::string expected[] = {"\"alpha.zip\"으로 압축하기", "\"beta.zip\"으로 압축하기", "Quorbit Zip"};
  std::atomic<int> wrong{0};
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        ++wrong;
        return;
      }
      for (int round = 0; round < 25; ++round) {
        std::size_t which = static_cast<std::size_t>(t + round) % files.size();
        {
          ComPtr<IShellItemArray> items = ShellItems({files[which]});
          ComPtr<IExplorerCommand> root =
              ShellExtension::Get().Create<IExplorerCommand>(kWin11Class, IID_IExplorerCommand);
          LPWSTR title = nullptr;
          if (!items || !root || FAILED(root->GetTitle(items.Get(), &title)) || Narrow(title) != expected[which])
            ++wrong;
          CoTaskMemFree(title);
        }
        {
          ComPtr<IContextMenu> menu = scenario.ContextMenu({files[which]});
          HMENU filled = CreatePopupMenu();
          if (!menu || FAILED(menu->QueryContextMenu(filled, 0, 1, 100, CMF_NORMAL)) ||
              MenuEntries(filled).empty() || MenuEntries(filled)[0].bitmap == nullptr)
            ++wrong;
          DestroyMenu(filled);
        }
        ++done;
      }
      CoUninitialize();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(done.load(), 6 * 25);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(ShellExtension::Get().CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace shelltest
