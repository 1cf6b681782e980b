#include "desktop/window/archive_loading.h"

#include <utility>

#include "catalogue/translator.h"
#include "desktop/jobs/archive_operations.h"
#include "desktop/jobs/message_box.h"
#include "desktop/jobs/prompts.h"
#include "desktop/jobs/utf8.h"
#include "desktop/window/archive_file_name.h"
#include "desktop/window/entry_list.h"
#include "desktop/window/folder_tree.h"
#include "desktop/window/main_window.h"
#include "desktop/window/stored_names.h"

namespace qbzip {
namespace {

void SetStatusText(const MainWindowState& state, const std::wstring& text) {
  if (state.status != nullptr) SendMessageW(state.status, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void ClearListView(const MainWindowState& state) {
  if (state.list == nullptr) return;
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED;
  SendMessageW(state.list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
  SendMessageW(state.list, LVM_SETITEMCOUNT, 0, LVSICF_NOINVALIDATEALL);
  InvalidateRect(state.list, nullptr, TRUE);
}

// Starts a loader over `path` and the window's password, each copied into
// the loader's own record; `prestart` for one started before the window.
void StartLoaderOn(MainWindowState& state, const std::wstring& path, bool prestart) {
  auto listing = std::make_unique<ArchiveListing>();
  if (prestart) {
    listing->windowKnown.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!listing->windowKnown) return;  // the window then starts its own
  } else {
    listing->window = state.window;
    listing->generation = ++state.loaderGeneration;
  }
  listing->archivePath = path;
  listing->password = state.password;
  listing->stop = &state.stopLoading;
  HANDLE thread = CreateThread(nullptr, 0, ArchiveLoaderThread, listing.get(), 0, nullptr);
  if (thread == nullptr) return;  // the window stays "opening" until the next OpenArchive
  state.listing = std::move(listing);
  state.loaderThread.reset(thread);
}

void StartLoader(MainWindowState& state) { StartLoaderOn(state, state.archivePath, false); }

// The running loader was started before the window for this very listing.
bool IsPrestartedListingOf(const MainWindowState& state, const std::wstring& path) {
  return state.loaderThread && state.listing && state.listing->windowKnown && state.listing->window == nullptr &&
         state.listing->archivePath == path && state.listing->password == state.password;
}

// Hands the prestarted loader the window and its generation.
void AdoptPrestartedLoader(MainWindowState& state) {
  state.listing->window = state.window;
  state.listing->generation = ++state.loaderGeneration;
  SetEvent(state.listing->windowKnown.get());
}

// The archive's listing is in, with the tree and the name index the loader
// built of it: the names and both views.
void ShowListing(MainWindowState& state, std::unique_ptr<Node> root, StoredNameIndex storedNames) {
  state.root = std::move(root);
  state.entryNames.clear();
  state.entryNames.reserve(state.listedEntries.size());
  for (ListedEntry& entry : state.listedEntries) state.entryNames.push_back(std::move(entry.name));
  state.listedEntries.clear();
  state.storedNames = std::move(storedNames);
  FillTree(state);
  RefreshList(state);
}

void ShowOpenFailure(MainWindowState& state) {
  const std::wstring text = FormatTranslated(L"열지 못했습니다: %ls", state.openError.c_str());
  // The status bar says it too, so the window does not go on saying "opening"
  // once the box is closed.
  SetStatusText(state, text);
  ShowMessageBox(state.window, text, L"Quorbit Zip", MB_ICONERROR);
}

}  // namespace

void StopArchiveLoader(MainWindowState& state) {
  if (state.loaderThread) {
    state.stopLoading.exchange(1);
    // A prestarted loader may be waiting for its window: it posts nothing then.
    if (state.listing && state.listing->windowKnown) SetEvent(state.listing->windowKnown.get());
    WaitForSingleObject(state.loaderThread.get(), INFINITE);
    state.loaderThread.reset();
    state.stopLoading.exchange(0);
  }
  state.listing.reset();
}

void PrestartArchiveLoader(MainWindowState& state, const std::wstring& path) {
  if (!state.loaderThread) StartLoaderOn(state, path, true);
}

void OpenArchive(MainWindowState& state, const std::wstring& path) {
  const std::wstring archive = path;  // `path` may be archivePath itself
  const bool prestarted = IsPrestartedListingOf(state, archive);
  if (!prestarted) StopArchiveLoader(state);
  state.archivePath = archive;
  state.currentFolder.clear();
  state.root.reset();
  state.rows.clear();
  state.entryNames.clear();
  state.storedNames = {};
  state.listedEntries.clear();
  state.openError.clear();
  FillTree(state);
  if (state.window != nullptr) SetWindowTextW(state.window, ArchiveFileName(archive).c_str());
  ClearListView(state);
  SetStatusText(state, Translate(L"여는 중…"));
  if (prestarted) {
    AdoptPrestartedLoader(state);
  } else {
    StartLoader(state);
  }
}

DWORD WINAPI ArchiveLoaderThread(void* listingRecord) {
  ArchiveListing& listing = *static_cast<ArchiveListing*>(listingRecord);
  std::vector<ListedEntry> entries;
  // The tree and the name index grow with the listing, on this thread and
  // while the engine is still reading the archive.
  TreeBuilder tree;
  StoredNameIndex storedNames;
  const EngineResult result = ListArchiveEntries(
      listing.archivePath, listing.password, entries,
      [&listing] { return listing.stop != nullptr && listing.stop->load() != 0; },
      [&tree, &storedNames](const ListedEntry& entry, std::size_t position) {
        tree.Add(entry);
        AddStoredName(storedNames, entry.name, position);
      });
  if (result.ok) {
    listing.root = tree.Finish();
    listing.storedNames = std::move(storedNames);
  }
  listing.entries = std::move(entries);
  listing.error = result.ok ? std::wstring() : FromUtf8(result.error);
  if (listing.error.empty() && !result.ok) listing.error = Translate(L"엔진을 실행하지 못했습니다");
  if (listing.windowKnown) WaitForSingleObject(listing.windowKnown.get(), INFINITE);
  // Posted also after a stop: the window drops a notice that is not its
  // running loader's, whatever its order against the next loader's.
  if (listing.window != nullptr) PostMessageW(listing.window, kListingDoneMessage, listing.generation, 0);
  return 0;
}

void OnListingDone(MainWindowState& state, std::uint32_t generation) {
  if (!state.listing || !state.loaderThread || generation != state.listing->generation) return;
  // The loader has posted its last word; let it end before its record goes.
  WaitForSingleObject(state.loaderThread.get(), INFINITE);
  state.loaderThread.reset();
  std::unique_ptr<ArchiveListing> listing = std::move(state.listing);
  state.listedEntries = std::move(listing->entries);
  state.openError = std::move(listing->error);
  std::unique_ptr<Node> root = std::move(listing->root);
  StoredNameIndex storedNames = std::move(listing->storedNames);
  listing.reset();

  if (state.openError.empty()) {
    ShowListing(state, std::move(root), std::move(storedNames));
    return;
  }
  state.listedEntries.clear();  // entries before a failure are not shown
  if (!state.passwordAsked && NeedsPassword(state.openError)) {
    state.passwordAsked = 1;
    const std::uint32_t asked = state.loaderGeneration;
    PromptResult answer = AskPassword(ArchiveFileName(state.archivePath), state.window);
    // The prompt pumps messages: the window may have opened another archive
    // or gone meanwhile, and then this answer belongs to nothing.
    if (asked != state.loaderGeneration || state.loaderThread || !IsWindow(state.window)) {
      WipePromptText(answer.text);
      return;
    }
    if (answer.ok) {
      WipePromptText(state.password);
      state.password = answer.text;
      WipePromptText(answer.text);
      state.openError.clear();
      SetStatusText(state, Translate(L"여는 중…"));
      StartLoader(state);
      return;
    }
  }
  ShowOpenFailure(state);
}

void GoUpFolder(MainWindowState& state) {
  if (state.currentFolder.empty()) return;
  const std::size_t cut = state.currentFolder.rfind(L'/');
  state.currentFolder = cut == std::wstring::npos ? std::wstring() : state.currentFolder.substr(0, cut);
  RefreshList(state);
}

}  // namespace qbzip
