// Drag-out under Wine with the real engine on archives of zip, 7zz and
// bsdtar: a tree folder's files as bsdtar extracts them, the dump hook's
// file, a folder of 5,000 entries in split runs, failures that leave no
// temporary folder, and the real OLE drag loop (Wine's DoDragDrop ends at
// once when no button is down): Esc, a release over nothing and a drop on a
// target of the test's own, each with the busy count and the status after.
// The window is a stand-in frame with a status bar and a state record filled
// here; the list and the tree of the browser are not needed for these paths.
#include "desktop/window/drag_out.h"

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "desktop/jobs/archive_operations.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/utf8.h"
#include "desktop/tests/win32_test_support.h"
#include "desktop/window/archive_loading.h"
#include "desktop/window/entry_list.h"
#include "desktop/window/stored_names.h"

namespace qbzip {
namespace {

using testing::CountMatching;
using testing::FilesBelow;
using testing::IsDirectory;
using testing::ReadText;
using testing::TempFolder;

// The archives lie directly in this folder and bsdtar's reference copies below its `ref`; SetUp
// stops a test when the variable gives an empty path.
std::wstring Fixtures() { return testing::WinePathFromEnvironment("QB_DRAG_FIXTURES"); }

// Reads part 0 of the bar. SB_GETTEXTW is told no buffer size, so the text must stay below 1,024
// units.
std::wstring StatusText(HWND status) {
  wchar_t text[1024] = {};
  SendMessageW(status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
  return text;
}

// A drop target of the test's own that takes copies of files and keeps the
// paths the data object carried.
class FileDropTarget final : public IDropTarget {
 public:
  std::vector<std::wstring> dropped;
  // Counted apart from the paths, so a drop whose data holds no file list still shows as a drop.
  int drops = 0;

  // Takes no reference for the pointer it hands out, since the counts below are constants.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
      *out = static_cast<IDropTarget*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Release never reports zero and deletes nothing, so the references OLE takes and gives back
  // leave the object's lifetime to the test's scope.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on the test's stack
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Keeps only the copy bit of what the source offers: copy and move, 1 | 2 = 3, becomes 1. A
  // source that offers no copy gets 0, which is DROPEFFECT_NONE.
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    *effect &= DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect &= DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    ++drops;
    // CF_HDROP in global memory is the shell's file list; the index -1 asks for all of the
    // content.
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (SUCCEEDED(data->GetData(&format, &medium))) {
      HDROP drop = static_cast<HDROP>(GlobalLock(medium.hGlobal));
      // The index 0xFFFFFFFF asks for the number of names instead of a name.
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT k = 0; k < count; ++k) {
        // Holds MAX_PATH - 1 units and the terminator; a longer path would arrive cut, so the
        // test's folders must stay short.
        wchar_t path[MAX_PATH] = {};
        DragQueryFileW(drop, k, path, MAX_PATH);
        dropped.push_back(path);
      }
      // Unlocked before the medium is released, because the release may free the block that `drop`
      // points into.
      GlobalUnlock(medium.hGlobal);
      ReleaseStgMedium(&medium);
    }
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
};

// Gives each test a frame, a status bar, a state record and a temporary folder of its own. A test
// calls Open before it drags from the tree, then reads the outcome from Status, TempCopies and the
// dump file.
class DragOut : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, so OLE is started once for the process and later tests reuse the first answer; no
    // test ends it.
    static const bool oleStarted = SUCCEEDED(OleInitialize(nullptr));
    ASSERT_TRUE(oleStarted);
    // Set for every test, because DoDragOut answers NotRun while this global is false and one test
    // clears it.
    OleReady = true;
    // Registers the status bar's window class; without it the bar created below could not be made.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    ASSERT_FALSE(Fixtures().empty()) << "QB_DRAG_FIXTURES is not set";
    // The drag's temporary folders go to a folder of the test's own.
    SetEnvironmentVariableW(L"TMP", temp_.Path().c_str());
    SetEnvironmentVariableW(L"TEMP", temp_.Path().c_str());
    // STATIC is a system class, so the frame needs no registration and no window procedure here.
    frame_ = CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                             nullptr, nullptr, nullptr);
    state_.window = frame_;
    // For a child window the menu argument carries the control's id, hence the cast of kStatusId.
    state_.status = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame_,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusId)), nullptr, nullptr);
    SetMainWindow(frame_);
  }
  void TearDown() override {
    // The next test's folder is made under the system's own again.
    SetEnvironmentVariableW(L"TMP", systemTmp_.c_str());
    SetEnvironmentVariableW(L"TEMP", systemTemp_.c_str());
    // A null value deletes the variable. Left set, it would make the next test write a dump where
    // it expects a real drag loop.
    SetEnvironmentVariableW(L"QB_ZIP_DRAGDUMP", nullptr);
    // The hooks capture locals of a test or its `this`, so none may outlive the test.
    SetDragStartHook({});
    // Cleared before the frame is destroyed, so the global never keeps a dead handle. The status
    // bar goes with the frame as its child.
    SetMainWindow(nullptr);
    DestroyWindow(frame_);
  }

  // The archive open as the browser would have it: its names and its tree.
  void Open(const std::wstring& name) {
    // An ASSERT in here ends Open alone; the calling test records the failure and runs on.
    state_.archivePath = Fixtures() + L"\\" + name;
    std::vector<ListedEntry> listed;
    ASSERT_TRUE(ListArchiveEntries(state_.archivePath, L"", listed).ok) << "cannot list " << ToUtf8(name);
    state_.entryNames.clear();
    for (const ListedEntry& entry : listed) state_.entryNames.push_back(entry.name);
    // Built from entryNames, so it has to follow the loop that fills them.
    state_.storedNames = IndexStoredNames(state_.entryNames);
    state_.root = BuildTree(listed);
  }
  // A tree item of the folder path (the drag looks only at the map).
  HTREEITEM Item(const std::wstring& folder) {
    // The handle is a made-up number, the map's size plus one: the first call gives 1, the second
    // 2. It is never null, and nothing may pass it to a real tree control.
    HTREEITEM item = reinterpret_cast<HTREEITEM>(static_cast<INT_PTR>(state_.pathOfTreeItem.size() + 1));
    state_.pathOfTreeItem[item] = folder;
    return item;
  }
  // Counts only in the test's own folder, so it starts at 0 in each test and other programs'
  // temporary files do not matter.
  int TempCopies() const { return CountMatching(temp_.Path(), L"qbd*.tmp"); }
  std::wstring Status() const { return StatusText(state_.status); }
  void SetStatus(const wchar_t* text) { SendMessageW(state_.status, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text)); }
  // Builds the expected status line from the tree and the state, so Open must have filled
  // state_.root first.
  std::wstring Summary() const {
    std::int64_t files = 0, folders = 0;
    CountNodes(*state_.root, files, folders);
    return L"파일 " + std::to_wstring(files) + L"개 · 폴더 " + std::to_wstring(folders) + L"개" + SizeSummary(state_);
  }

  // Gives an empty string for an unset variable, as the buffer starts zeroed.
  static std::wstring Variable(const wchar_t* name) {
    wchar_t value[1024] = {};
    GetEnvironmentVariableW(name, value, 1024);
    return value;
  }

  // Read while the fixture is constructed, before SetUp points both variables at temp_; read any
  // later, they would give TearDown the test's folder to restore.
  const std::wstring systemTmp_ = Variable(L"TMP");
  const std::wstring systemTemp_ = Variable(L"TEMP");
  TempFolder temp_;
  HWND frame_ = nullptr;
  MainWindowState state_;
};

TEST_F(DragOut, TreeFolderOfEachFormatIsDumpedAndExtractedAsBsdtarDoes) {
  const wchar_t* archives[] = {L"tree.zip", L"tree.7z", L"tree.tar"};
  // A folder with a subfolder, one four levels down, one with a Korean name.
  const wchar_t* folders[] = {L"docs", L"a/b/c/d", L"한글 폴더"};
  // The dump lies outside temp_, away from the folders being counted.
  const TempFolder dumps;
  for (const wchar_t* archive : archives) {
    Open(archive);
    for (const wchar_t* folder : folders) {
      SCOPED_TRACE(ToUtf8(std::wstring(archive) + L" " + folder));
      const std::wstring dump = dumps / L"dump.txt";
      // Removes the previous round's dump, so a drag that writes none cannot pass on old text.
      DeleteFileW(dump.c_str());
      SetEnvironmentVariableW(L"QB_ZIP_DRAGDUMP", dump.c_str());
      const int before = TempCopies();
      BeginTreeDrag(state_, Item(folder));

      ASSERT_EQ(TempCopies(), before + 1) << "one fresh folder, kept with the dump hook";
      std::wstring copy;
      {
        // The newest qbd folder: the one whose dump names it.
        const std::string text = ReadText(dump);
        // Guards the `size() - 2` below, which would wrap around on a shorter text.
        ASSERT_GE(text.size(), 2u);
        EXPECT_NE(text.compare(0, 3, "\xEF\xBB\xBF"), 0) << "no byte-order mark";
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        EXPECT_EQ(text.find("\r\n"), text.size() - 2) << "one path, one line";
        copy = FromUtf8(text.substr(0, text.size() - 2));
      }
      std::wstring expected = folder;
      // Tree paths use '/', the dumped paths '\\': a/b/c/d is compared as a\b\c\d.
      for (wchar_t& c : expected) c = c == L'/' ? L'\\' : c;
      ASSERT_GT(copy.size(), expected.size());
      EXPECT_EQ(copy.substr(copy.size() - expected.size()), expected) << "the folder itself, not its contents";
      // Cuts the dragged folder and the separator before it: for `docs` the last 4 + 1 characters
      // go and the qbd folder remains.
      const std::wstring qbd = copy.substr(0, copy.size() - expected.size() - 1);
      EXPECT_EQ(qbd.find(temp_.Path()), 0u) << "inside the temporary folder";

      std::wstring reference = Fixtures() + L"\\ref\\" + archive + L"\\" + expected;
      EXPECT_EQ(FilesBelow(copy), FilesBelow(reference)) << "the files byte for byte as bsdtar extracts them";
      // Only the dragged folder was extracted: the top level holds its first component alone.
      const std::wstring top = expected.substr(0, expected.find(L'\\'));
      const auto extracted = FilesBelow(qbd);
      // FilesBelow joins its keys with '/', so each must begin with `a/` or `docs/`. The slash in
      // the comparison keeps a sibling such as `docs2` from matching.
      for (const auto& [path, bytes] : extracted) {
        EXPECT_EQ(path.compare(0, top.size() + 1, top + L"/"), 0) << ToUtf8(path) << " was not dragged";
      }
    }
  }
}

TEST_F(DragOut, FolderOfFiveThousandEntriesIsExtractedInRunsIntoOneFolder) {
  Open(L"big.zip");
  const TempFolder dumps;
  const std::wstring dump = dumps / L"dump.txt";
  SetEnvironmentVariableW(L"QB_ZIP_DRAGDUMP", dump.c_str());
  BeginTreeDrag(state_, Item(L"big"));
  const std::string text = ReadText(dump);
  // ReadText gives this marker for a file that is not there; stopping here keeps the marker from
  // being cut up as a path.
  ASSERT_NE(text, "<missing>") << "the drag of a large folder failed: " << ToUtf8(Status());
  const std::wstring copy = FromUtf8(text.substr(0, text.size() - 2));
  const auto extracted = FilesBelow(copy);
  // The map counts folders too: 50 * 100 files and 50 folders make 5,050.
  EXPECT_EQ(extracted.size(), 5050u) << "5,000 files in 50 folders";
  // The first and the last entry are checked by content, as 49 * 100 + 99 = 4999, so a run lost or
  // mixed up at either end shows.
  EXPECT_EQ(extracted.at(L"group-00/dragged-entry-number-00-of-a-hundred.txt"), "0000\n");
  EXPECT_EQ(extracted.at(L"group-49/dragged-entry-number-99-of-a-hundred.txt"), "4999\n");
  // Takes off `\big`, four characters.
  const std::wstring qbd = copy.substr(0, copy.size() - 4);
  EXPECT_FALSE(testing::IsFile(qbd + L"\\other.txt")) << "only the folder's entries";
}

// A tar made of "." names its rows ./a.txt: the engine drops the "." when it
// writes, and the dragged paths are the files it wrote.
TEST_F(DragOut, RowsOfATarOfTheCurrentFolderDragWithoutTheirDot) {
  Open(L"dot.tar");
  // Sorted in a copy, so the state keeps the archive's own order.
  std::vector<std::wstring> names = state_.entryNames;  // in the order bsdtar met them
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names, (std::vector<std::wstring>{L"./", L"./a.txt", L"./sub/", L"./sub/b.txt"}));
  const TempFolder dumps;
  const std::wstring dump = dumps / L"dump.txt";
  SetEnvironmentVariableW(L"QB_ZIP_DRAGDUMP", dump.c_str());
  // The first list holds the dragged rows, which become the dump's lines; the second holds the
  // stored entries to extract for them.
  ExtractForDrag(state_, {L"./a.txt", L"./sub"}, {L"./a.txt", L"./sub/", L"./sub/b.txt"});
  EXPECT_NE(Status(), L"끌어내기 실패");
  const std::string text = ReadText(dump);
  const std::size_t first = text.find("\r\n");
  ASSERT_NE(first, std::string::npos) << text;
  const std::wstring file = FromUtf8(text.substr(0, first));
  // The second line without its ending: the 4 are the two bytes of "\r\n" after each of the two
  // lines.
  const std::wstring folder = FromUtf8(text.substr(first + 2, text.size() - first - 4));
  ASSERT_GT(file.size(), 6u);
  EXPECT_EQ(file.substr(file.size() - 6), L"\\a.txt");
  // Both rows must lie in the same temporary folder; the 6 taken off are `\a.txt`.
  EXPECT_EQ(folder, file.substr(0, file.size() - 6) + L"\\sub");
  EXPECT_EQ(ReadText(file), "dot a\n");
  EXPECT_EQ(FilesBelow(folder), (std::map<std::wstring, std::string>{{L"b.txt", "dot b\n"}}));
}

TEST_F(DragOut, TopItemUnknownItemAndFillingTreeDragNothing) {
  Open(L"tree.zip");
  // A marker text: if it is still there afterwards, the drag returned without touching the status
  // bar.
  SetStatus(L"before");
  struct Case {
    const char* what;
    HTREEITEM item;
    bool filling;
  };
  const Case cases[] = {
      {"the archive's top item", Item(L""), false},
      {"an item the tree does not know", reinterpret_cast<HTREEITEM>(static_cast<INT_PTR>(999)), false},
      {"no item", nullptr, false},
      {"a tree being filled", Item(L"docs"), true},
  };
  for (const Case& c : cases) {
    state_.fillingTree = c.filling ? 1 : 0;
    BeginTreeDrag(state_, c.item);
    EXPECT_EQ(TempCopies(), 0) << c.what;
    EXPECT_EQ(Status(), L"before") << c.what;
  }
  state_.fillingTree = 0;
  // Either list being empty is enough to end the call before a temporary folder is made.
  ExtractForDrag(state_, {}, {L"docs/a.txt"});
  ExtractForDrag(state_, {L"docs"}, {});
  EXPECT_EQ(TempCopies(), 0);
  EXPECT_EQ(Status(), L"before");
}

TEST_F(DragOut, FailedExtractionShowsTheFailureAndLeavesNoTemporaryFolder) {
  struct Case {
    const char* what;
    const wchar_t* archive;
    std::vector<std::wstring> entries;
  };
  const Case cases[] = {
      {"not an archive", L"broken.zip", {L"x/a.txt"}},
      {"an entry the archive lacks", L"tree.zip", {L"nowhere/a.txt"}},
  };
  for (const Case& c : cases) {
    state_.archivePath = Fixtures() + L"\\" + c.archive;
    // Set by hand instead of through Open, which would already fail on the archive that cannot be
    // listed.
    state_.entryNames = c.entries;
    // A second name, so that the dragged entries are not the whole list.
    state_.entryNames.push_back(L"other.txt");
    SetStatus(L"before");
    // The dragged row is the entry's top folder: `x/a.txt` gives `x`.
    ExtractForDrag(state_, {c.entries.front().substr(0, c.entries.front().find(L'/'))}, c.entries);
    EXPECT_EQ(Status(), L"끌어내기 실패") << c.what;
    EXPECT_EQ(TempCopies(), 0) << c.what << ": nothing was handed out, so nothing stays";
    // A failure must also give back what the extraction took: the busy count returns to 0 and the
    // frame accepts input again.
    EXPECT_EQ(IsBusy(), 0);
    EXPECT_TRUE(IsWindowEnabled(frame_)) << c.what;
  }
}

TEST_F(DragOut, DragLoopEndsWithTheSummaryAndKeepsTheFilesOnlyWhenDropped) {
  Open(L"tree.7z");
  FileDropTarget target;
  // A window the cursor finds (a static control lets the point through).
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"QBDropTargetTest";
  RegisterClassW(&windowClass);
  // Covers x 500 to 699 and y 400 to 549, clear of the frame, which ends at 400 by 300.
  HWND targetWindow = CreateWindowExW(WS_EX_TOPMOST, L"QBDropTargetTest", L"target", WS_POPUP | WS_VISIBLE, 500, 400,
                                      200, 150, nullptr, nullptr, windowClass.hInstance, nullptr);
  ASSERT_EQ(RegisterDragDrop(targetWindow, &target), S_OK);
  struct Case {
    const char* what;
    bool pressEscape;
    bool overTarget;
    int foldersLeft;
  };
  // Esc is tried over the target on purpose: with no button down the loop would otherwise drop
  // there. The drop comes last because it alone leaves a folder behind.
  const Case cases[] = {
      {"Esc", true, true, 0},
      {"released over nothing", false, false, 0},
      {"dropped on a target", false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // (600, 475) is the middle of the target window; (5, 700) lies outside both windows of the
    // test.
    SetCursorPos(c.overTarget ? 600 : 5, c.overTarget ? 475 : 700);
    target.dropped.clear();
    target.drops = 0;
    // -1 tells a hook that never ran from one that saw a busy count of 0.
    int busyDuringLoop = -1;
    HWND frame = frame_;
    SetDragStartHook([&busyDuringLoop, frame, &c] {
      busyDuringLoop = IsBusy();
      // The loop takes key messages of the thread as the user's keys.
      if (c.pressEscape) PostMessageW(frame, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    // Taken anew for each case, so foldersLeft is the change made by this drag alone.
    const int before = TempCopies();
    BeginTreeDrag(state_, Item(L"docs"));
    EXPECT_EQ(busyDuringLoop, 1) << "the drag counts as busy while it runs";
    EXPECT_EQ(IsBusy(), 0);
    EXPECT_EQ(Status(), Summary()) << "the archive's summary, not the failure text";
    EXPECT_EQ(TempCopies(), before + c.foldersLeft);
    if (c.foldersLeft == 1) {
      ASSERT_EQ(target.drops, 1);
      ASSERT_EQ(target.dropped.size(), 1u);
      EXPECT_EQ(target.dropped[0].substr(target.dropped[0].size() - 5), L"\\docs");
      EXPECT_TRUE(IsDirectory(target.dropped[0])) << "the folder stays for the target to copy";
    } else {
      EXPECT_EQ(target.drops, 0);
    }
  }
  // Revoked while the window still exists and before `target` leaves scope, since OLE holds a
  // pointer to it.
  RevokeDragDrop(targetWindow);
  DestroyWindow(targetWindow);
}

TEST_F(DragOut, DoDragOutNeedsOleAndPathsTheShellKnows) {
  const TempFolder files;
  testing::WriteText(files / L"a.txt", "a");
  testing::WriteText(files / L"b.txt", "b");
  // Away from any drop target of the test; with no button down the first drag ends at once as
  // NotTaken.
  SetCursorPos(5, 700);
  EXPECT_EQ(DoDragOut({files / L"a.txt", files / L"b.txt"}), DragEnd::NotTaken);
  SetDragStartHook([this] { PostMessageW(frame_, WM_KEYDOWN, VK_ESCAPE, 0); });
  EXPECT_EQ(DoDragOut({files / L"a.txt"}), DragEnd::Cancelled);
  SetDragStartHook({});
  EXPECT_EQ(DoDragOut({}), DragEnd::NotRun);
  EXPECT_EQ(DoDragOut({files / L"missing.txt"}), DragEnd::NotRun);
  OleReady = false;
  // The same file ran a loop above and ended as Cancelled, so only the cleared flag can cause
  // NotRun here.
  EXPECT_EQ(DoDragOut({files / L"a.txt"}), DragEnd::NotRun);
  OleReady = true;
  EXPECT_EQ(IsBusy(), 0);
}

TEST(DropSource, AnswersEscWithCancelAReleasedButtonWithDropAndCountsReferences) {
  // Starts with one reference and is freed by its last Release, so it must come from new and is
  // never deleted here.
  auto* source = new DropSource;
  struct Case {
    BOOL escape;
    DWORD keys;
    HRESULT expected;
  };
  // Esc wins whatever the buttons do. Without it, a held left or right button keeps the drag
  // going, while Shift and Ctrl alone count as released.
  const Case cases[] = {
      {TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL}, {TRUE, 0, DRAGDROP_S_CANCEL},
      {FALSE, 0, DRAGDROP_S_DROP},           {FALSE, MK_SHIFT | MK_CONTROL, DRAGDROP_S_DROP},
      {FALSE, MK_LBUTTON, S_OK},             {FALSE, MK_RBUTTON, S_OK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(source->QueryContinueDrag(c.escape, c.keys), c.expected) << c.escape << " " << c.keys;
  }
  // This answer leaves the cursor to OLE, whatever the effect.
  EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
  EXPECT_EQ(source->GiveFeedback(DROPEFFECT_NONE), DRAGDROP_S_USEDEFAULTCURSORS);

  // Not null to begin with, so the check below proves that a refused interface clears the pointer.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(source->QueryInterface(IID_IDataObject, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(source->QueryInterface(IID_IDropSource, &out), S_OK);
  EXPECT_EQ(out, static_cast<IDropSource*>(source));
  EXPECT_EQ(source->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(source->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // The two successful queries raised the count from 1 to 3, and the refused and null ones added
  // nothing, so this release gives 2.
  EXPECT_EQ(source->Release(), 2u);
  EXPECT_EQ(source->AddRef(), 3u);
  EXPECT_EQ(source->Release(), 2u);
  EXPECT_EQ(source->Release(), 1u);
  EXPECT_EQ(source->Release(), 0u);  // and gone
}

}  // namespace
}  // namespace qbzip
