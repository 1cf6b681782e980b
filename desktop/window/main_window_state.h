// The archive browser's state: one MainWindowState per main window, owned by
// RunMainWindow (created before the window, destroyed after it), reached by
// every part of the window through GWLP_USERDATA on the UI thread; and the
// few process-wide values the window, the updater's close window and the
// set-as-default worker share.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/jobs/main_window_handles.h"
#include "desktop/jobs/archive_tree.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/window/archive_listing.h"
#include "desktop/window/stored_names.h"

namespace qbzip {

// Control ids (children of the main window).
inline constexpr int kListId = 101;
inline constexpr int kStatusId = 102;
inline constexpr int kFilterBoxId = 103;
inline constexpr int kBannerTextId = 110;
inline constexpr int kBannerAcceptId = 111;
inline constexpr int kBannerLaterId = 112;
inline constexpr int kTreeId = 115;

// Commands (menu items and toolbar buttons send these as WM_COMMAND ids).
inline constexpr int kCommandOpen = 105;
inline constexpr int kCommandNewArchive = 106;
inline constexpr int kCommandAddFiles = 107;
inline constexpr int kCommandTest = 108;
inline constexpr int kCommandExtract = 109;
inline constexpr int kCommandSettings = 113;
inline constexpr int kCommandDelete = 114;
inline constexpr int kCommandExit = 120;
inline constexpr int kCommandSelectAll = 121;
inline constexpr int kCommandRefresh = 122;
inline constexpr int kCommandAbout = 123;
inline constexpr int kCommandRename = 124;

// Messages posted to the main window (WM_APP + n).
inline constexpr UINT kListingDoneMessage = WM_APP + 1;     // from the loader, no payload
inline constexpr UINT kStartupReportMessage = WM_APP + 2;   // lParam: StartupReport*, the window's once posted
inline constexpr UINT kDefaultAppResultMessage = WM_APP + 3;  // lParam: DefaultAppResult*; wParam: blocked known

// bannerKind values.
inline constexpr std::int32_t kNoBanner = 0;
inline constexpr std::int32_t kDefaultAppBanner = 2;

struct MainWindowState {
  MainWindowState() = default;
  // The window keeps the record's address: it never moves.
  MainWindowState(const MainWindowState&) = delete;
  MainWindowState& operator=(const MainWindowState&) = delete;

  HWND window = nullptr;     // the main window; owner of its jobs' windows and message boxes
  HWND list = nullptr;       // entry list (kListId)
  HWND status = nullptr;     // status bar (kStatusId); part 0 takes a job's last word
  HWND filterBox = nullptr;  // filter edit box (kFilterBoxId)
  HWND tree = nullptr;       // folder tree (kTreeId)
  std::uint8_t fillingTree = 0;  // set while the tree is filled: its selection changes are ignored
  std::int32_t treeWidth = 0;    // the tree pane's wanted width in pixels (FitTreeWidth)
  // The list width its columns need (SetupListColumns): the tree gives way
  // to it in the layout.
  std::int32_t listWidthNeeded = 0;
  // Where the toolbar's last button ends (LayoutMainWindow): the filter box
  // and the window's minimum width keep clear of it.
  std::int32_t toolbarRight = 0;
  std::map<HTREEITEM, std::wstring> pathOfTreeItem;
  std::map<std::wstring, HTREEITEM> treeItemOfPath;
  std::vector<HWND> toolbarButtons;    // in creation order
  std::vector<std::int32_t> toolbarIds;  // the same buttons' ids
  UniqueFont uiFont;     // 14 pt UI face: filter box, status bar, banner, toolbar
  UniqueFont smallFont;  // 12 pt UI face: toolbar labels under an icon, their measuring
  UniqueFont iconFont;   // 18 pt icon face; empty when no icon font exists (toolbar then text-only)
  UniqueFont listFont;   // list and tree (ApplyListSettings); empty: uiFont
  std::uint32_t dpi = 96;
  HIMAGELIST systemImageList = nullptr;  // the system's small icons, shared by list and tree; never destroyed
  std::int32_t folderIcon = -1;          // system image index of a folder
  std::map<std::wstring, std::int32_t> iconOfExtension;     // ".ext" -> image index (failures too)
  std::map<std::wstring, std::wstring> typeTextOfExtension;  // ".ext" -> Windows type name (empty too)
  HWND hoverButton = nullptr;   // the toolbar button under the mouse
  UniqueBrush backgroundBrush;  // the toolbar band's colour
  std::wstring archivePath;     // the open archive; empty when none is open (every archive command tests it)
  std::unique_ptr<Node> root;   // folder tree of the open archive
  std::wstring currentFolder;   // "/"-separated folder inside it, no leading or trailing "/"; empty at the top
  std::wstring filterText;      // the filter box's text, lower-cased
  std::int32_t sortKey = 0;     // ListRowLess column: 0 name, 1 size, 3 type, 4 csize, 5 mtime
  std::int32_t sortDirection = +1;
  // Rows of currentFolder. Below the top level list item 0 is ".." and item
  // i shows row i - 1; at the top item i shows row i.
  std::vector<ListRow> rows;
  UniqueHandle loaderThread;               // the archive loader while it runs
  std::atomic<std::uint8_t> stopLoading{0};  // read by the loader; change only by exchange
  std::vector<ListedEntry> listedEntries;  // handed over by the loader
  std::vector<std::wstring> entryNames;    // every entry's name in listing order
  std::wstring openError;                  // error text of the last listing
  std::wstring password;                   // known for the open archive; empty when none
  std::uint8_t passwordAsked = 0;          // the password prompt was shown once for this archive
  // The running loader's own record (its copies of path and password, its
  // results) and the number its notice carries; the window drops notices of
  // any other number (archive loading).
  std::unique_ptr<ArchiveListing> listing;
  std::uint32_t loaderGeneration = 0;
  // The stored names behind every tree path, for SelectedEntries and the
  // commands that name entries to the engine.
  StoredNameIndex storedNames;
  HWND bannerText = nullptr;    // kBannerTextId
  HWND bannerAccept = nullptr;  // kBannerAcceptId
  HWND bannerLater = nullptr;   // kBannerLaterId
  std::int32_t bannerKind = kNoBanner;
  std::vector<std::wstring> heldExtensions;     // the banner's lists
  std::vector<std::wstring> blockedExtensions;
};

// The record of a main window; null before WM_CREATE and for other windows.
MainWindowState* StateOf(HWND window);

// --- Process-wide values (UI thread unless said otherwise) ---

// OleInitialize succeeded; drag-out needs it.
extern bool OleReady;
// Main-window WM_PAINTs whose BeginPaint gave a device context.
extern std::int32_t PaintCount;
// The main message loop is running, and the message it is dispatching (null
// between messages); the updater's close window asks both.
extern bool MainLoopRunning;
extern const MSG* DispatchedMessage;
// The set-as-default worker while it may run; joined after the loop.
extern UniqueHandle DefaultWorkerThread;
// Held for the life of the process by the instance that runs the updater.
extern UniqueHandle UpdaterMutexHandle;

}  // namespace qbzip
