/*
 * Turns a drag gesture into files on disk and then into shell items for the OLE loop. The list and
 * tree handlers each supply root paths and stored entry names and meet in ExtractForDrag, which
 * owns the temporary folder from its creation until it is removed or left behind. Extraction has
 * to finish before DoDragOut, because that function parses paths that must already exist. The
 * DragEnd it returns decides both what happens to the folder and which status text is shown. The
 * start hook and the busy count are shared beyond a single drag.
 */
#include "desktop/window/drag_out.h"

#include <shlobj.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <string>
#include <utility>

#include "catalogue/translator.h"
#include "desktop/jobs/engine_runner.h"
#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/temp_copies.h"
#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/window/archive_loading.h"
#include "desktop/window/disabled_window.h"
#include "desktop/window/drag_out_plan.h"
#include "desktop/window/entry_list.h"
#include "desktop/window/stored_names.h"

namespace qbzip {

namespace {

// The function-local static is built on first use, so the hook can be set at any time without
// depending on initialization order.
std::function<void()>& DragStartHook() {
  static std::function<void()> hook;
  return hook;
}

void SetStatusText(const MainWindowState& state, const std::wstring& text) {
  if (state.status != nullptr) SendMessageW(state.status, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// What the status bar shows for the open archive: its counts and sizes.
void ShowArchiveSummary(const MainWindowState& state) {
  // With no tree there is nothing to count, and the status bar keeps its present text.
  if (!state.root) return;
  std::int64_t files = 0, folders = 0;
  CountNodes(*state.root, files, folders);
  SetStatusText(state, FormatTranslated(L"파일 %ls개 · 폴더 %ls개%ls", std::to_wstring(files).c_str(),
                                        std::to_wstring(folders).c_str(), SizeSummary(state).c_str()));
}

// The drag loop counts as a job: the window refuses to close meanwhile.
class BusyWhileDragging {
 public:
  // This is a count rather than a flag, so the drag can overlap another job without clearing that
  // job's mark when it ends.
  BusyWhileDragging() { ++IsBusy(); }
  ~BusyWhileDragging() { --IsBusy(); }
  BusyWhileDragging(const BusyWhileDragging&) = delete;
  BusyWhileDragging& operator=(const BusyWhileDragging&) = delete;
};

// The dump hook's file, or empty: QB_ZIP_DRAGDUMP read into 260 characters.
std::wstring DragDumpPath() {
  wchar_t value[260] = {};
  const DWORD length = GetEnvironmentVariableW(L"QB_ZIP_DRAGDUMP", value, 260);
  // Zero means unset or empty. When the buffer is too small the call returns the size it needs, so
  // 260 or more means the value was not read. The longest usable path is therefore 259 characters.
  if (length == 0 || length >= 260) return std::wstring();
  return std::wstring(value, length);
}

void WriteDragDump(const std::wstring& dumpPath, const std::vector<std::wstring>& paths) {
  UniqueHandle file(CreateFileW(dumpPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  const std::string text = DragDumpText(paths);
  std::size_t done = 0;
  // WriteFile may write less than asked, so the loop advances by what was written. A text of 2.5
  // MiB takes at least three passes: 1, 1 and 0.5 MiB. A successful write of zero bytes also ends
  // it, as it would otherwise repeat forever.
  while (done < text.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
    if (!WriteFile(file.get(), text.data() + done, chunk, &written, nullptr) || written == 0) return;
    done += written;
  }
}

// The extraction's runs one after the other into `folder`, under one
// progress window whose cancel test pumps the thread's messages on every
// pass. True when every run succeeded; `cancelled` says whether the user
// stopped it.
bool ExtractIntoFolder(MainWindowState& state, const std::wstring& folder, const std::vector<std::wstring>& entries,
                       bool& cancelled) {
  const std::wstring engine = LocateEngine();
  const std::vector<std::vector<std::wstring>> runs =
      DragExtractRuns(engine, state.archivePath, folder, state.password, entries, state.entryNames);

  // The progress window is given this flag's address, so the flag is declared first and outlives
  // it.
  unsigned char cancelFlag = 0;
  EngineResult result;
  DisabledWindow disabled(state.window);
  ProgressWindow progress(Translate(L"Quorbit Zip — 꺼내는 중"), &cancelFlag, state.window);
  progress.SetProgress(Translate(L"끌어낼 파일을 꺼내는 중…"), -1);
  const EngineEventSink onEvent = [&progress, &folder](const ArcEvent& event) {
    DragProgressText(progress, event, folder);
  };
  for (const std::vector<std::wstring>& args : runs) {
    result = RunEngine(engine, args, onEvent, ProgressCancelTest(progress));
    // The flag is tested as well as the result, because a cancel can arrive while a run still ends
    // successfully. The remaining runs are then skipped.
    if (!result.ok || cancelFlag != 0) break;
  }
  disabled.Restore();
  progress.CloseProgress();
  // A cancel outweighs a successful last run, so the caller never drags files the user asked to
  // stop.
  cancelled = cancelFlag != 0;
  return result.ok && !cancelled;
}

// The paths of the roots as the engine wrote them, those that exist.
std::vector<std::wstring> ExtractedPaths(const std::wstring& folder, const std::vector<std::wstring>& roots) {
  std::vector<std::wstring> paths;
  for (const std::wstring& path : DragOutPaths(folder, roots)) {
    // A root that is not on disk is dropped from the list and the others still go out. Only when
    // none is left does the caller treat the drag as failed.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) paths.push_back(path);
  }
  return paths;
}

std::wstring ParentOf(const std::wstring& path) {
  // Either separator counts, since entry paths use "/" and Windows paths use "\". "C:\T\qbd1\a"
  // gives "C:\T\qbd1", and a name without a separator gives an empty string.
  const std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

using ItemIdList = UniqueCoTaskMemory<ITEMIDLIST>;

// The data object of the items, all children of one folder. The shell item
// array's own handler first; where it has none (Wine), the common parent
// folder's.
UniqueCom<IDataObject> DataObjectOf(const std::vector<ItemIdList>& items) {
  // These are borrowed pointers, so `items` must stay alive throughout. It must also hold at least
  // one item, because the fallback reads the front one; DoDragOut checks that before calling.
  std::vector<LPCITEMIDLIST> absolute;
  for (const ItemIdList& item : items) absolute.push_back(item.get());
  UniqueCom<IDataObject> data;
  UniqueCom<IShellItemArray> array;
  if (SUCCEEDED(SHCreateShellItemArrayFromIDLists(static_cast<UINT>(absolute.size()), absolute.data(), array.put())) &&
      SUCCEEDED(array.get()->BindToHandler(nullptr, BHID_DataObject, IID_IDataObject,
                                           reinterpret_cast<void**>(data.put())))) {
    return data;
  }
  data.reset();
  UniqueCom<IShellFolder> parent;
  LPCITEMIDLIST last = nullptr;
  if (FAILED(SHBindToParent(absolute.front(), IID_IShellFolder, reinterpret_cast<void**>(parent.put()), &last))) {
    return data;
  }
  std::vector<LPCITEMIDLIST> children;
  // GetUIObjectOf wants ids relative to the parent folder. ILFindLastID returns a pointer into the
  // absolute list, so nothing is allocated here and nothing needs freeing.
  for (LPCITEMIDLIST item : absolute) children.push_back(ILFindLastID(item));
  if (FAILED(parent.get()->GetUIObjectOf(nullptr, static_cast<UINT>(children.size()), children.data(),
                                         IID_IDataObject, nullptr, reinterpret_cast<void**>(data.put())))) {
    data.reset();
  }
  return data;
}

}  // namespace

void SetDragStartHook(std::function<void()> hook) { DragStartHook() = std::move(hook); }

void BeginListDrag(MainWindowState& state, int itemIndex) {
  if (ProbeMode || state.archivePath.empty() || state.list == nullptr) return;
  // Dragging a row that is already selected leaves a multiple selection intact, so all of its rows
  // go along.
  if (itemIndex >= 0 && (ListView_GetItemState(state.list, itemIndex, LVIS_SELECTED) & LVIS_SELECTED) == 0) {
    // Index -1 addresses every item, which clears the old selection before the dragged row is
    // selected.
    ListView_SetItemState(state.list, -1, 0, LVIS_SELECTED);
    ListView_SetItemState(state.list, itemIndex, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  ExtractForDrag(state, SelectedRows(state), SelectedEntries(state));
}

void BeginTreeDrag(MainWindowState& state, HTREEITEM treeItem) {
  if (ProbeMode || state.fillingTree != 0 || state.archivePath.empty() || treeItem == nullptr) return;
  const auto found = state.pathOfTreeItem.find(treeItem);
  if (found == state.pathOfTreeItem.end() || found->second.empty()) return;
  // The name lookup works on list rows, so the tree's folder path is wrapped in a row marked as a
  // folder. That lets both kinds of drag use the same lookup.
  ListRow folder;
  folder.path = found->second;
  folder.isFolder = true;
  ExtractForDrag(state, {folder.path}, StoredNamesOfRows(state.storedNames, state.entryNames, {&folder}));
}

void DragProgressText(ProgressWindow& progress, const ArcEvent& event, const std::wstring& folder) {
  const std::wstring line = DragProgressLine(event, folder);
  if (!line.empty()) progress.SetProgress(line, -1);
}

void ExtractForDrag(MainWindowState& state, const std::vector<std::wstring>& roots,
                    const std::vector<std::wstring>& entries) {
  // Checked before anything is created, so an empty drag leaves no folder behind and does not
  // change the status text.
  if (roots.empty() || entries.empty() || state.archivePath.empty()) return;
  SetStatusText(state, Translate(L"끌어낼 파일을 꺼내는 중…"));
  const std::wstring folder = NewTempCopyFolder(L"qbd");
  if (folder.empty()) {
    ShowArchiveSummary(state);
    return;
  }

  bool cancelled = false;
  const bool extracted = ExtractIntoFolder(state, folder, entries, cancelled);
  // A failed or cancelled extraction yields no paths, even if some files were written, so a
  // partial result is not dragged.
  const std::vector<std::wstring> paths = extracted ? ExtractedPaths(folder, roots) : std::vector<std::wstring>();
  if (cancelled || paths.empty()) {
    // Nothing goes out of the folder: what was written (decrypted contents
    // too) must not stay in the temporary folder.
    RemoveTempCopyFolder(folder);
    // A cancel is the user's choice and brings the archive's counts back; only a real failure is
    // reported as one.
    if (cancelled) {
      ShowArchiveSummary(state);
    } else {
      SetStatusText(state, Translate(L"끌어내기 실패"));
    }
    return;
  }

  const std::wstring dumpPath = DragDumpPath();
  if (!dumpPath.empty()) {
    WriteDragDump(dumpPath, paths);  // the files stay for the test to compare
    return;
  }

  const DragEnd drag = DoDragOut(paths);
  if (drag != DragEnd::Dropped) RemoveTempCopyFolder(folder);
  // Cancelled and NotTaken are ordinary endings and fall through to the summary, although their
  // folder was removed as well.
  if (drag == DragEnd::NotRun) {
    SetStatusText(state, Translate(L"끌어내기 실패"));
    return;
  }
  ShowArchiveSummary(state);
}

DragEnd DoDragOut(const std::vector<std::wstring>& paths) {
  if (!OleReady || paths.empty()) return DragEnd::NotRun;
  // The data object is asked of one folder; every path of a drag lies in it.
  const std::wstring parent = ParentOf(paths.front());
  std::vector<ItemIdList> items;
  for (const std::wstring& path : paths) {
    if (ParentOf(path) != parent) continue;
    ItemIdList item;
    // A path the shell cannot parse is skipped and the rest are still dragged. The drag is given
    // up only if no item remains.
    if (SUCCEEDED(SHParseDisplayName(path.c_str(), nullptr, item.put(), 0, nullptr)) && item) {
      items.push_back(std::move(item));
    }
  }
  if (items.empty()) return DragEnd::NotRun;
  UniqueCom<IDataObject> data = DataObjectOf(items);
  if (!data) return DragEnd::NotRun;

  // A new DropSource starts with a count of 1, so its creator already holds a reference.
  UniqueCom<IDropSource> source(new DropSource);
  DWORD effect = DROPEFFECT_NONE;
  HRESULT result = E_FAIL;
  {
    // The inner scope lowers the busy count as soon as the loop returns, before its result is
    // judged.
    BusyWhileDragging busy;
    if (DragStartHook()) DragStartHook()();
    result = DoDragDrop(data.get(), source.get(), DROPEFFECT_COPY, &effect);
  }
  // DoDragDrop reports its normal endings through these two success codes, so SUCCEEDED could not
  // tell them apart. Any other code means the loop did not run properly.
  if (result == DRAGDROP_S_CANCEL) return DragEnd::Cancelled;
  if (result != DRAGDROP_S_DROP) return DragEnd::NotRun;
  // Released over nothing that takes files: a drop without effect.
  return (effect & DROPEFFECT_COPY) != 0 ? DragEnd::Dropped : DragEnd::NotTaken;
}

HRESULT STDMETHODCALLTYPE DropSource::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropSource)) {
    *out = static_cast<IDropSource*>(this);
    // COM requires a pointer handed out here to carry its own reference, which the receiver later
    // releases.
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DropSource::AddRef() { return ++count_; }

ULONG STDMETHODCALLTYPE DropSource::Release() {
  // The new count is kept in a local, because the member must not be read once the object has
  // deleted itself.
  const ULONG left = --count_;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE DropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
  if (escapePressed) return DRAGDROP_S_CANCEL;
  // A drag may be made with either button, so the drop comes once neither is down. Releasing the
  // left one while the right is still held continues the drag. Esc is tested first and wins over a
  // release.
  if ((keyState & (MK_LBUTTON | MK_RBUTTON)) == 0) return DRAGDROP_S_DROP;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DropSource::GiveFeedback(DWORD) { return DRAGDROP_S_USEDEFAULTCURSORS; }

}  // namespace qbzip
