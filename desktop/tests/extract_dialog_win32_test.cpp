// The extract-destination dialog as a real window under Wine, on a
// temporary folder tree, driven by the messages its controls take.
#include "desktop/jobs/extract_dialog.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "catalogue/translator.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/tests/win32_test_support.h"
#include "desktop/tests/window_test_support.h"

namespace qbzip {
namespace {

using testing::FindOwnWindow;
using testing::IsDirectory;
using testing::MakeFolders;
using testing::PrivateUserKey;
using testing::TempFolder;
using testing::UiScript;

// Looked up anew on each call, so it is null before the dialog is up and after it has closed; the
// steps use that to wait.
HWND Dialog() { return FindOwnWindow(L"QBZipExDlg"); }
// The ids as the tests below use them: 2101 path field, 2102 tree, 2103 make folder, 2104 delete
// the archive, 2105 open the folder, 2106 remember, 2107 everything, 2108 selected items, 2109
// extract, 2110 cancel, 2111 new folder.
HWND Control(int id) { return GetDlgItem(Dialog(), id); }
HWND Tree() { return Control(2102); }

// The buffer starts zeroed, so a null window or one without text gives an empty string. Longer
// texts are cut at 2047 characters.
std::wstring TextOf(HWND window) {
  wchar_t text[2048] = {};
  GetWindowTextW(window, text, 2048);
  return text;
}

bool Checked(int id) { return SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

std::wstring SelectedPath() { return FolderItemPath(Tree(), TreeView_GetSelection(Tree())); }

// A message box of the dialog: its text, then closed. Empty while none is up.
std::wstring TakeMessageBox() {
  // #32770 is the system's class for message boxes and standard dialogs; the title narrows it down
  // to this program's boxes.
  HWND box = FindOwnWindow(L"#32770", L"Quorbit Zip");
  if (box == nullptr) return std::wstring();
  // 0xFFFF is the id a message box gives the control that holds its text.
  const std::wstring text = TextOf(GetDlgItem(box, 0xFFFF));
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  return text.empty() ? L"(empty)" : text;
}

// Posted, not sent: the command may open a message box or a prompt with a message loop of its own,
// and a sent command would hold the step until that closed.
void Press(int id) { PostMessageW(Dialog(), WM_COMMAND, id, 0); }

// The control that has the keyboard focus once the dialog is the active
// window (another test's window on the shared display may have taken the
// activation meanwhile).
HWND FocusedControl() {
  // GetFocus answers for the calling thread alone, so this works from a step that runs on the
  // dialog's thread and nowhere else.
  SetForegroundWindow(Dialog());
  return GetFocus();
}

// Runs the dialog with `steps` played inside it, once it is up and its
// opening walk has selected a folder (unless `listOpeningWalk` is given, for
// tests that hold that walk); gives up (closing it) when a step never
// finishes.
ExtractChoice RunDialog(const std::wstring& archive, std::int32_t selected, std::int32_t prefer,
                        const std::vector<UiScript::Step>& steps, const FolderLister& listOpeningWalk = {}) {
  // The function given here is the way out when a step never finishes. A message box is answered
  // first, since the dialog behind it is disabled while the box is up.
  UiScript script([] {
    if (HWND box = FindOwnWindow(L"#32770", L"Quorbit Zip")) PostMessageW(box, WM_COMMAND, IDOK, 0);
    if (HWND dialog = Dialog()) PostMessageW(dialog, WM_CLOSE, 0, 0);
  });
  const bool held = static_cast<bool>(listOpeningWalk);
  // With a held walk nothing gets selected until the test lets go, so waiting for a selection here
  // would never end.
  script.Then([held] { return Dialog() != nullptr && (held || TreeView_GetSelection(Tree()) != nullptr); });
  for (const UiScript::Step& step : steps) script.Then(step);
  // Blocks until the dialog closes, with the steps running inside its message loop. The steps must
  // therefore end by closing it, or the script gives up and this function reports a failure.
  const ExtractChoice choice = held ? ShowExtractDialog(archive, selected, prefer, 0, nullptr, listOpeningWalk)
                                    : ShowExtractDialog(archive, selected, prefer, 0, nullptr);
  EXPECT_TRUE(script.Finished());
  return choice;
}

// Runs `check` once; the step is done.
UiScript::Step Once(std::function<void()> check) {
  // `check` is copied into the step, which runs long after this function has returned. A failed
  // ASSERT inside leaves just `check`; the step still counts as done and the script moves on.
  return [check] {
    check();
    return true;
  };
}

// Two rounds in one dialog: extracting to the missing folder brings a warning and leaves the
// dialog open, then a folder picked in the tree is accepted and remembered.
TEST(ExtractDialog, RememberedFolderThatIsGoneSelectsItsDeepestAncestorAndIsRefused) {
  TempFolder root;
  PrivateUserKey settings;
  // a exists but a\gone does not, so a is the deepest folder the tree can select for the
  // remembered path.
  MakeFolders(root / L"a\\b");
  const std::wstring gone = root / L"a\\gone\\deeper";
  settings.SetDword(L"exRemember", 1);
  settings.SetString(L"exDest", gone);  // exMakeDir absent: the box starts unchecked

  std::wstring warning;
  const ExtractChoice choice = RunDialog(
      root / L"x.zip", 0, 0,
      {Once([&] {
         // The field keeps the remembered text as stored while the tree stands on the ancestor. It
         // is the field's text that is refused on extract.
         EXPECT_EQ(TextOf(Control(2101)), gone);
         EXPECT_EQ(SelectedPath(), root / L"a");
         EXPECT_FALSE(Checked(2103));
         EXPECT_TRUE(Checked(2106));
         Press(2109);
       }),
       [&] {
         // Asked again on later ticks until the box is up; taking its text also closes it, so the
         // next step finds the dialog usable.
         warning = TakeMessageBox();
         return !warning.empty();
       },
       Once([&] {
         EXPECT_NE(Dialog(), nullptr);  // still open
         // Selecting a tree item replaces the typed text.
         HTREEITEM b = SelectFolderPath(Tree(), root / L"a\\b", false);
         ASSERT_NE(b, nullptr);
         // The typed path is gone once an item is selected, which is why this second extract can
         // succeed.
         EXPECT_EQ(TextOf(Control(2101)), root / L"a\\b");
         // BM_SETCHECK changes the box without the notification a click would send, so the dialog
         // has to read the state when it extracts.
         SendMessageW(Control(2103), BM_SETCHECK, BST_CHECKED, 0);
         Press(2109);
       })});
  EXPECT_EQ(warning, L"그 폴더가 없습니다. 압축을 풀 폴더를 다시 고르세요.");
  EXPECT_TRUE(choice.accepted);
  EXPECT_EQ(choice.destination, root / L"a\\b");
  EXPECT_TRUE(choice.makeFolder);
  EXPECT_FALSE(choice.deleteArchive);
  EXPECT_FALSE(choice.selectedOnly);
  // An accepted extract with remembering on writes the box, the make-folder state and the
  // destination; the last two differ from what the test stored at the start.
  EXPECT_EQ(settings.Dword(L"exRemember"), 1u);
  EXPECT_EQ(settings.Dword(L"exMakeDir"), 1u);
  EXPECT_EQ(settings.String(L"exDest"), root / L"a\\b");
}

TEST(ExtractDialog, WithoutRememberingStartsAtTheArchiveAndForgetsOnExtract) {
  TempFolder root;
  PrivateUserKey settings;
  MakeFolders(root / L"in");
  // The stored exMakeDir says 1 and setExMakeDir says 0, and exDest names a folder other than the
  // archive's. The checks inside can thus tell which source the dialog used.
  settings.SetDword(L"exRemember", 0);
  settings.SetDword(L"exMakeDir", 1);
  settings.SetString(L"exDest", root.Path());
  settings.SetDword(L"setExMakeDir", 0);
  settings.SetDword(L"setExReveal", 1);

  // Three selected items with a preference of 1 make the dialog start on the selected choice and
  // put the count into its text.
  const ExtractChoice choice = RunDialog(root / L"in\\x.zip", 3, 1, {Once([&] {
                                           EXPECT_EQ(TextOf(Control(2101)), root / L"in");
                                           EXPECT_EQ(SelectedPath(), root / L"in");
                                           EXPECT_FALSE(Checked(2103));  // setExMakeDir 0
                                           EXPECT_TRUE(Checked(2105));   // setExReveal 1
                                           EXPECT_FALSE(Checked(2104));
                                           EXPECT_FALSE(Checked(2106));
                                           EXPECT_TRUE(Checked(2108));
                                           EXPECT_EQ(TextOf(Control(2108)), L"선택한 3개");
                                           EXPECT_EQ(TextOf(Control(2107)), L"전체");
                                           EXPECT_EQ(TextOf(Dialog()), L"압축 풀기 — x.zip");
                                           // The path field, never 풀기: Enter alone must not
                                           // start what may delete the archive.
                                           EXPECT_EQ(FocusedControl(), Control(2101));
                                           // Set by the test, since the check above found it
                                           // clear; deleteArchive must then be true in the result.
                                           SendMessageW(Control(2104), BM_SETCHECK, BST_CHECKED, 0);
                                           Press(2109);
                                         })});
  EXPECT_TRUE(choice.accepted);
  EXPECT_TRUE(choice.selectedOnly);
  EXPECT_TRUE(choice.deleteArchive);
  EXPECT_TRUE(choice.openFolder);
  EXPECT_FALSE(choice.makeFolder);
  EXPECT_EQ(settings.Dword(L"exRemember"), 0u);
  // Extracting with remembering off removes the two stored values, so an old destination cannot
  // come back later. The 0 in exRemember stays.
  EXPECT_FALSE(settings.Has(L"exMakeDir"));
  EXPECT_FALSE(settings.Has(L"exDest"));
}

TEST(ExtractDialog, NoSelectionDisablesTheSelectedChoiceAndCancelKeepsEverything) {
  TempFolder root;
  PrivateUserKey settings;
  // Three ways out that must act alike: the cancel button, IDCANCEL as Escape sends it, and, for
  // -1, closing the window.
  for (const int closing : {2110, IDCANCEL, -1}) {
    // The preference of 1 asks for the selected items, but with none selected the dialog falls
    // back to everything.
    const ExtractChoice choice = RunDialog(root / L"x.zip", 0, 1, {Once([&] {
                                             EXPECT_FALSE(IsWindowEnabled(Control(2108)));
                                             EXPECT_TRUE(Checked(2107));
                                             EXPECT_TRUE(Checked(2103));  // setExMakeDir absent
                                             if (closing < 0) PostMessageW(Dialog(), WM_CLOSE, 0, 0);
                                             else Press(closing);
                                           })});
    EXPECT_FALSE(choice.accepted);
    EXPECT_TRUE(choice.makeFolder);
    // No exRemember was stored before, so finding one here would mean that leaving the dialog had
    // saved something.
    EXPECT_FALSE(settings.Has(L"exRemember"));
  }
}

TEST(ExtractDialog, ArchiveInADriveRootStartsInTheRootWithItsBackslash) {
  PrivateUserKey settings;
  // Uses the real drive root, because a temporary folder could not show whether the backslash
  // after the colon survives in both field and tree.
  const ExtractChoice choice = RunDialog(L"C:\\x.zip", 0, 0, {Once([] {
                                           EXPECT_EQ(TextOf(Control(2101)), L"C:\\");
                                           EXPECT_EQ(SelectedPath(), L"C:\\");
                                           Press(2110);
                                         })});
  EXPECT_FALSE(choice.accepted);
  EXPECT_EQ(DialogArchiveFolder(L"C:\\x.zip"), L"C:\\");
}

// One script plays every rename in a single dialog: names that are refused, a sibling's name, then
// a change of letter case. The messages and the folders on disk are compared once it has closed.
TEST(ExtractDialog, RenameByLabelEdit) {
  TempFolder root;
  PrivateUserKey settings;
  MakeFolders(root / L"p\\Sub\\inner");
  MakeFolders(root / L"p\\Other");
  const std::wstring start = root / L"p\\Sub\\inner";
  settings.SetDword(L"exRemember", 1);
  settings.SetString(L"exDest", start);

  // Edits the label of `folder` to `text` and ends the edit as Enter would;
  // the path field holds `start` as if typed after the item was selected.
  const auto edit = [&start](const std::wstring& folder, const std::wstring& text) {
    // `folder` and `text` are copied, as the step runs after `edit` has returned; `start` belongs
    // to the test and outlives the dialog.
    return Once([folder, text, &start] {
      HTREEITEM item = SelectFolderPath(Tree(), folder, false);
      ASSERT_NE(item, nullptr) << folder;
      // Must come after the selection, which puts the item's own path into the field. The deeper
      // path shows whether a rename reaches the part in front of "inner".
      SetWindowTextW(Control(2101), start.c_str());
      // A tree view opens its label editor only while it has the focus.
      SetFocus(Tree());
      HWND field = TreeView_EditLabel(Tree(), item);
      ASSERT_NE(field, nullptr);
      SetWindowTextW(field, text.c_str());
      // FALSE keeps the edited text instead of cancelling. Posting lets the step return before the
      // edit ends, so a message box opened by the rename can be answered by a later step.
      PostMessageW(Tree(), TVM_ENDEDITLABELNOW, FALSE, 0);
    });
  };
  std::vector<std::wstring> messages;
  const auto message = [&messages] {
    const std::wstring text = TakeMessageBox();
    if (!text.empty()) messages.push_back(text);
    return !text.empty();
  };
  // Does nothing itself; it gives the dialog's loop a turn in which the posted end of the edit is
  // handled before the next step looks.
  const auto settle = [] { return true; };
  std::vector<UiScript::Step> steps;
  // None of these may rename the folder, change the field or bring up a message, the empty name
  // included.
  for (const wchar_t* refused : {L"bad:name", L" lead", L"trail.", L"trail ", L"..", L"a/b", L""}) {
    steps.push_back(edit(root / L"p\\Sub", refused));
    steps.push_back(settle);
  }
  steps.push_back(Once([&] {
    EXPECT_TRUE(IsDirectory(root / L"p\\Sub"));
    EXPECT_EQ(TextOf(Control(2101)), start);
  }));
  // p\Other was made at the start, so this rename must fail and leave both folders as they are.
  steps.push_back(edit(root / L"p\\Sub", L"Other"));  // an existing sibling
  steps.push_back(message);
  // On a file system that ignores case the new name finds the folder itself; this must not be
  // taken for an existing sibling.
  steps.push_back(edit(root / L"p\\Sub", L"SUB"));  // letter case only
  steps.push_back(settle);
  steps.push_back(Once([&] {
    // The field held p\Sub\inner: the renamed part takes its new spelling and the rest stays.
    EXPECT_EQ(TextOf(Control(2101)), root / L"p\\SUB\\inner");
    HTREEITEM item = SelectFolderPath(Tree(), root / L"p\\SUB", false);
    EXPECT_EQ(FolderItemPath(Tree(), item), root / L"p\\SUB");
    Press(2110);
  }));
  RunDialog(root / L"x.zip", 0, 0, steps);
  // One message in all: the sibling's name. The refused names and the case change added none.
  EXPECT_EQ(messages, std::vector<std::wstring>{L"같은 이름이 이미 있습니다."});
  // (Wine keeps a folder's letter case on disk through a case-only move;
  // Windows takes the new one. The tree and the field follow the rename.)
  EXPECT_TRUE(IsDirectory(root / L"p\\SUB\\inner"));
  EXPECT_TRUE(IsDirectory(root / L"p\\Other"));
}

TEST(ExtractDialog, NewFolderThroughThePrompt) {
  TempFolder root;
  PrivateUserKey settings;
  MakeFolders(root / L"base");
  // A plain file in the way of a folder name, to reach the second of the two messages.
  testing::WriteText(root / L"base\\taken", "a file");
  settings.SetDword(L"exRemember", 1);
  settings.SetString(L"exDest", root / L"base");

  // Makes a step that waits until the prompt is up, fills its edit control and confirms; until
  // then it returns false and is tried again.
  const auto answer = [](const std::wstring& name) {
    return [name] {
      HWND prompt = FindOwnWindow(L"QBZipTextDlg");
      if (prompt == nullptr) return false;
      SetWindowTextW(FindWindowExW(prompt, nullptr, L"Edit", nullptr), name.c_str());
      // Posted, since the answer may bring up a message box that the following step has to close.
      PostMessageW(prompt, WM_COMMAND, IDOK, 0);
      return true;
    };
  };
  std::vector<std::wstring> messages;
  const auto message = [&messages] {
    const std::wstring text = TakeMessageBox();
    if (!text.empty()) messages.push_back(text);
    return !text.empty();
  };
  // Three rounds: a forbidden character, the name of the file, then a good name. A refusal ends
  // the prompt, so the button is pressed again for each round. The last round waits for the prompt
  // to go before it looks at the result.
  RunDialog(root / L"x.zip", 0, 0,
            {Once([] { Press(2111); }), answer(L"what?"), message, Once([] { Press(2111); }), answer(L"taken"), message,
             Once([] { Press(2111); }), answer(L"Fresh"), [] { return FindOwnWindow(L"QBZipTextDlg") == nullptr; },
             Once([&] {
               EXPECT_TRUE(IsDirectory(root / L"base\\Fresh"));
               // The new folder is made below the selected one and becomes the selection, and the
               // field follows it.
               EXPECT_EQ(TextOf(Control(2101)), root / L"base\\Fresh");
               EXPECT_EQ(SelectedPath(), root / L"base\\Fresh");
               Press(2110);
             })});
  EXPECT_EQ(messages, (std::vector<std::wstring>{L"폴더 이름에 쓸 수 없는 글자가 있습니다.", L"같은 이름의 파일이 이미 있습니다."}));
}

// The folder item `name` below `parent`, without selecting anything.
HTREEITEM ChildItem(HTREEITEM parent, const std::wstring& name) {
  // Looks at direct children already in the tree; a folder that exists on disk but has not been
  // listed gives null. The refresh test depends on that difference.
  for (HTREEITEM at = TreeView_GetChild(Tree(), parent); at != nullptr; at = TreeView_GetNextSibling(Tree(), at)) {
    wchar_t text[260] = {};
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = at;
    item.pszText = text;
    item.cchTextMax = 260;
    TreeView_GetItem(Tree(), &item);
    // An exact comparison, letter case included; names longer than 259 characters would be cut by
    // the buffer and not match.
    if (name == text) return at;
  }
  return nullptr;
}

TEST(ExtractDialog, ShellContextMenuOpensAndItsCommandRefreshesTheTree) {
  TempFolder root;
  PrivateUserKey settings;
  MakeFolders(root / L"t\\a");
  settings.SetDword(L"exRemember", 1);
  settings.SetString(L"exDest", root / L"t");

  // Declared out here because the first and the last step both use it. The item itself must
  // survive the refresh, which replaces what is below it.
  HTREEITEM folder = nullptr;
  std::vector<std::wstring> items;
  RunDialog(root / L"x.zip", 0, 0,
            {Once([&] {
               // Passing true opens the folder, so its children are in the tree for the next
               // check; the other tests pass false.
               folder = SelectFolderPath(Tree(), root / L"t", true);
               ASSERT_NE(ChildItem(folder, L"a"), nullptr);
               // Made after the folder was listed. It can show up later only if the command made
               // the tree read the disk again.
               MakeFolders(root / L"t\\late");  // not in the tree until it is refreshed
               TreeView_SelectItem(Tree(), ChildItem(folder, L"a"));
               // The -1 in place of a position says the menu was asked for by keyboard. Posted,
               // because the menu runs its own loop until it closes.
               PostMessageW(Dialog(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Tree()), -1);  // the menu key
             }),
             [&] {
               // #32768 is the system's class for popup menus. The step comes back later if the
               // window, or the menu it should answer with, is not there yet.
               HWND popup = FindOwnWindow(L"#32768");
               if (popup == nullptr) return false;
               HMENU menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
               if (menu == nullptr) return false;
               int copy = -1;   // its position
               int presses = 0;  // arrow presses that reach it (separators are passed over)
               for (int k = 0; k < GetMenuItemCount(menu); ++k) {
                 wchar_t text[128] = {};
                 GetMenuStringW(menu, k, text, 128, MF_BYPOSITION);
                 items.push_back(text);
                 // Separators take no arrow press, and counting stops once Copy is found. With two
                 // items, a separator, Open and Copy the count is 4 although Copy's position is 4
                 // counted from zero. The texts go on being collected for the checks after the
                 // dialog.
                 if ((GetMenuState(menu, k, MF_BYPOSITION) & MF_SEPARATOR) != 0 || copy >= 0) continue;
                 ++presses;
                 // The first three positions are passed over, so no match is taken from the
                 // dialog's own entries at the top.
                 if (k > 2 && std::wstring(text).find(L"Copy") != std::wstring::npos) copy = k;
               }
               // A harmless shell command: the item's Copy.
               EXPECT_GE(copy, 3) << "no Copy among the shell's items";
               // Walks down with the arrow keys and takes the item with Enter, as a user would.
               // Without a Copy the menu is left with Escape, so the script can still go on.
               for (int k = 0; k < presses && copy > 0; ++k) PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
               PostMessageW(popup, WM_KEYDOWN, copy > 0 ? VK_RETURN : VK_ESCAPE, 0);
               return true;
             },
             [&] { return FindOwnWindow(L"#32768") == nullptr; },
             Once([&] {
               // Fails if the tree is not read again after a shell command, which may have added
               // or removed folders.
               EXPECT_NE(ChildItem(folder, L"late"), nullptr);
               Press(2110);
             })});
  // An assertion that ends the test, as the two lines below index into the list.
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(items[0], L"새 폴더(&N)");
  EXPECT_EQ(items[1], L"이름 바꾸기(&M)");
}

// Calls the lister directly, without a window. Three of the five entries remain: hid, b and A; the
// hidden attribute alone does not leave a folder out.
TEST(ExtractDialog, TreeListsFoldersButNotDotFolders) {
  TempFolder root;
  MakeFolders(root / L"t\\.git");
  MakeFolders(root / L"t\\hid");
  MakeFolders(root / L"t\\b");
  MakeFolders(root / L"t\\A");
  testing::WriteText(root / L"t\\file", "not a folder");
  SetFileAttributesW((root / L"t\\hid").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
  const std::vector<std::wstring> names = ListSubfolders(root / L"t");
  EXPECT_EQ(names.size(), 3u);
  EXPECT_NE(std::find(names.begin(), names.end(), L"hid"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), L".git"), names.end());
}

// Selecting a deep item normally makes a tree view scroll sideways to show it, which would push
// the drive and the starts of the names out of view.
TEST(ExtractDialog, DeepRememberedFolderShowsTheStartOfTheNames) {
  TempFolder root;
  PrivateUserKey settings;
  // Deep, and a name that reaches past the tree's right edge.
  const std::wstring deep = root / (L"a\\b\\c\\d\\e\\Quarterly reports kept for the auditors of the "
                                    L"holding and of every subsidiary, sorted by year and by month");
  MakeFolders(deep);
  settings.SetDword(L"exRemember", 1);
  settings.SetString(L"exDest", deep);
  std::wstring selected;
  RECT tree{}, name{}, drive{};
  int scrolled = -1;
  RunDialog(root / L"x.zip", 0, 0, {Once([&] {
              selected = SelectedPath();
              GetClientRect(Tree(), &tree);
              // TRUE asks for the rectangle of the text alone instead of the whole row, so its
              // right edge tells whether the name runs past the tree.
              TreeView_GetItemRect(Tree(), TreeView_GetSelection(Tree()), &name, TRUE);
              TreeView_GetItemRect(Tree(), TreeView_GetRoot(Tree()), &drive, TRUE);
              scrolled = GetScrollPos(Tree(), SB_HORZ);
              Press(2110);
            })});
  EXPECT_EQ(selected, deep);
  // A precondition: if the name fitted, a scroll position of 0 would prove nothing.
  EXPECT_GT(name.right, tree.right) << "the name fits: no sideways scroll to look for";
  EXPECT_EQ(scrolled, 0);
  // The drive's expand box and name start inside the tree.
  EXPECT_GT(drive.left, 0);
}

// A lister for the opening walk that the test holds: each call waits until
// it is let go (all give up ten seconds after the lister was made, so that
// nothing hangs), and notes the thread it ran on.
class HeldLister {
 public:
  HeldLister() : shared_(std::make_shared<Shared>()) {}
  FolderLister Lister() const {
    // The lambda owns a share of the state, so a walk still running after the dialog and this
    // object are gone has valid memory to work on.
    return [shared = shared_](const std::wstring& folder) {
      {
        // The lock is dropped before the wait. Held across it, Calls() would block the dialog's
        // thread, and with it the step that is meant to let the walk go.
        std::lock_guard<std::mutex> hold(shared->lock);
        shared->threads.push_back(GetCurrentThreadId());
        ++shared->calls;
      }
      const auto left = shared->giveUp - std::chrono::steady_clock::now();
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
      // Past the common deadline the wait is 0, so the remaining levels do not add ten seconds
      // each.
      WaitForSingleObject(shared->release.get(), wait > 0 ? static_cast<DWORD>(wait) : 0);
      std::vector<std::wstring> names = ListSubfolders(folder);
      std::lock_guard<std::mutex> hold(shared->lock);
      // Counted after the listing, so Answered() equals Calls() once no call is under way.
      ++shared->answered;
      return names;
    };
  }
  // One call is enough for the whole walk: the event stays set, and later levels pass without
  // waiting.
  void Release() const { SetEvent(shared_->release.get()); }
  int Calls() const {
    std::lock_guard<std::mutex> hold(shared_->lock);
    return shared_->calls;
  }
  int Answered() const {
    std::lock_guard<std::mutex> hold(shared_->lock);
    return shared_->answered;
  }
  std::vector<DWORD> Threads() const {
    std::lock_guard<std::mutex> hold(shared_->lock);
    return shared_->threads;
  }

 private:
  struct Shared {
    std::mutex lock;
    // The TRUE makes it a manual-reset event. One that resets itself would let a single level
    // through and hold the next until the deadline.
    UniqueHandle release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::chrono::steady_clock::time_point giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<DWORD> threads;
    int calls = 0;
    int answered = 0;
  };
  std::shared_ptr<Shared> shared_;
};

// Counts the dialog's walk-done messages as its loop takes them (they are
// dispatched right after, before the loop takes the next tick of a script).
class WalkDoneSpy {
 public:
  // Hooks the calling thread's message queue, so it has to be made on the thread that will run the
  // dialog, and before the dialog starts.
  WalkDoneSpy() : hook_(SetWindowsHookExW(WH_GETMESSAGE, &WalkDoneSpy::Hook, nullptr, GetCurrentThreadId())) {
    // The count is shared by all spies, so each new one starts it again at zero; two at a time
    // would disturb each other.
    Taken() = 0;
  }
  ~WalkDoneSpy() { UnhookWindowsHookEx(hook_); }
  WalkDoneSpy(const WalkDoneSpy&) = delete;
  WalkDoneSpy& operator=(const WalkDoneSpy&) = delete;
  int Count() const { return Taken(); }

 private:
  // Static because the system calls the hook as a plain function, with no way to pass it an
  // object.
  static int& Taken() {
    static int taken = 0;
    return taken;
  }
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    // PM_REMOVE skips messages that are merely peeked at, which would be counted again when they
    // are really taken.
    if (code == HC_ACTION && wParam == PM_REMOVE && message->message == kExtractOpeningWalkDone &&
        message->hwnd == Dialog()) {
      ++Taken();
    }
    // Passed on whether counted or not, so that other hooks on the thread still see the message.
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  HHOOK hook_;
};

TEST(ExtractDialog, OpeningWalkRunsBesideTheDialogAndGivesWayToTheUser) {
  TempFolder root;
  PrivateUserKey settings;
  const std::wstring start = root / L"far\\down\\here";
  MakeFolders(start);
  MakeFolders(root / L"far\\other");
  settings.SetDword(L"exRemember", 1);
  settings.SetString(L"exDest", start);
  // In each case the walk runs to its end; what differs is whether its result may still change the
  // tree. A user's typing or picking in the meantime must win.
  const struct {
    const char* what;
    std::function<void()> meanwhile;  // while the walk is held
    std::wstring field;               // the path field at the end
    std::wstring selected;            // the tree's selection at the end
  } cases[] = {
      {"left alone: the tree opens down to the folder", [] {}, start, start},
      {"a path typed meanwhile stays, the tree stays shut",
       [] { SetWindowTextW(Control(2101), L"D:\\typed"); }, L"D:\\typed", L""},
      {"a folder picked meanwhile stays picked",
       [&] { SelectFolderPath(Tree(), root / L"far\\other", false); }, root / L"far\\other",
       root / L"far\\other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new lister and a new spy for each case, since both the event and the counts start unset.
    const HeldLister walk;
    const WalkDoneSpy done;
    const DWORD uiThread = GetCurrentThreadId();
    std::wstring field, selected;
    RunDialog(root / L"x.zip", 0, 0,
              {Once([&] {
                 // Up and answering while the walk's first listing waits.
                 EXPECT_EQ(TextOf(Control(2101)), start);
                 // Nothing is selected because the drive has not been listed yet. That the step
                 // runs at all shows the dialog does not wait for the walk.
                 EXPECT_EQ(TreeView_GetSelection(Tree()), nullptr);
                 EXPECT_EQ(FocusedControl(), Control(2101));
                 c.meanwhile();
               }),
               [&] { return walk.Calls() > 0; },
               Once([&] {
                 // The second level cannot start before the first has answered, so exactly one
                 // call is waiting here.
                 EXPECT_EQ(walk.Calls(), 1);  // the drive, waiting
                 walk.Release();
               }),
               [&] { return done.Count() > 0; },
               Once([&] {
                 // Every level from the drive down to the folder.
                 EXPECT_EQ(walk.Answered(), static_cast<int>(OpeningWalkFolders(start).size()));
                 field = TextOf(Control(2101));
                 HTREEITEM item = TreeView_GetSelection(Tree());
                 // No selection is noted as an empty text, which is what the case with the typed
                 // path expects.
                 selected = item != nullptr ? FolderItemPath(Tree(), item) : L"";
                 Press(2110);
               })},
              walk.Lister());
    // For the case where the script gave up before its release step: a walk still waiting is let
    // go. Setting the event twice does no harm.
    walk.Release();
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(selected, c.selected);
    // A listing on the dialog's own thread would freeze the window on a slow drive or share.
    for (DWORD thread : walk.Threads()) EXPECT_NE(thread, uiThread);
  }
}

// Runs again in Arabic: the destination reads left to right there too,
// starting at the right as the mirrored dialog does.
TEST(ExtractDialog, DestinationReadsLeftToRight) {
  TempFolder root;
  PrivateUserKey settings;
  // The last argument tells the helper whether the interface runs from right to left, so one test
  // serves both directions.
  RunDialog(root / L"x.zip", 0, 0, {Once([] {
              testing_support::ExpectPathReadsLeftToRight(Control(2101), L"C:\\Photos\\Summer", IsRightToLeft() != 0);
              PostMessageW(Dialog(), WM_CLOSE, 0, 0);
            })});
}

// Measures the cancel button and its font before and after a change from 96 to 144 DPI; sizes must
// grow by 144 / 96 = 1.5.
TEST(ExtractDialog, LayoutFollowsADpiChange) {
  TempFolder root;
  PrivateUserKey settings;
  RECT at96{}, at144{};
  LOGFONTW font96{}, font144{};
  RunDialog(root / L"x.zip", 0, 0,
            {Once([&] {
               GetWindowRect(Control(2110), &at96);
               GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Control(2110), WM_GETFONT, 0, 0)), sizeof font96,
                          &font96);
               RECT window;
               GetWindowRect(Dialog(), &window);
               // The rectangle Windows would suggest with the message; the dialog is expected to
               // take this size and lay its controls out in it.
               RECT suggested{window.left, window.top, window.left + 1080, window.top + 990};
               // Sent, so the new layout is in place when the call returns and can be measured on
               // the next line.
               SendMessageW(Dialog(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
               GetWindowRect(Control(2110), &at144);
               GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Control(2110), WM_GETFONT, 0, 0)), sizeof font144,
                          &font144);
               RECT client;
               GetClientRect(Dialog(), &client);
               POINT corner{at144.right, at144.bottom};
               // The button was measured in screen coordinates; they have to become client
               // coordinates before they can be compared with the client area.
               ScreenToClient(Dialog(), &corner);
               EXPECT_EQ(client.right - corner.x, 21);  // the 14-pixel margin at 1.5 times
               EXPECT_EQ(client.bottom - corner.y, 21);
               // The tree fills the room between the path row and the options.
               RECT tree;
               GetWindowRect(Tree(), &tree);
               EXPECT_GT(tree.bottom - tree.top, 300);
               Press(2110);
             })});
  // 92 by 30 at 96 DPI becomes 138 by 45 at 144.
  EXPECT_EQ(at96.right - at96.left, 92);
  EXPECT_EQ(at96.bottom - at96.top, 30);
  EXPECT_EQ(at144.right - at144.left, 138);
  EXPECT_EQ(at144.bottom - at144.top, 45);
  // A negative height asks for the height of the characters, not of the whole line: 14 pixels here
  // and 14 * 1.5 = 21 after the change.
  EXPECT_EQ(font96.lfHeight, -14);
  EXPECT_EQ(font144.lfHeight, -21);
}

}  // namespace
}  // namespace qbzip
