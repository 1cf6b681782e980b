// Test helper: opens one of the program's windows with sample texts, waits
// until it has painted, saves a PNG of it and exits. scripts/screenshots runs
// it once per window and language:
//   qb_show_window.exe <window> <png path> [--lang=<code>]
// Adding a window is one row of kWindows.
//
// The picture is read back from the screen (the X display under Wine), not
// drawn by PrintWindow, which Wine leaves white.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/translator.h"
#include "desktop/integration/default_script.h"
#include "desktop/integration/integration_services.h"
#include "desktop/integration/update_progress_window.h"
#include "desktop/integration/update_transport.h"
#include "desktop/jobs/compress_dialog.h"
#include "desktop/jobs/conflict_question.h"
#include "desktop/jobs/extract_dialog.h"
#include "desktop/jobs/operations_table.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/prompts.h"
#include "desktop/jobs/settings_dialog.h"
#include "desktop/jobs/startup_report.h"
#include "desktop/window/archive_commands.h"
#include "desktop/window/archive_loading.h"
#include "desktop/window/disabled_window.h"
#include "desktop/window/entry_commands.h"
#include "desktop/window/entry_list.h"
#include "desktop/window/main_window.h"
#include "desktop/window/main_window_run.h"
#include "desktop/window/main_window_state.h"
#include "engine/readers/tests/fixture_writer.h"

namespace {

// Sample names in Latin letters: under Wine a Korean name inside an Arabic
// text draws as boxes (Wine shapes an Arabic line with the selected font
// only), which Windows does not do.
constexpr wchar_t kArchive[] = L"Family_photos_2024_from_the_summer_holiday_at_the_beach.zip";

void ShowProgress() {
  unsigned char cancelled = 0;
  qbzip::ProgressWindow progress(FormatTranslated(L"Quorbit Zip — 압축 중 → %ls", kArchive), &cancelled,
                                 nullptr);
  progress.SetProgress(FormatTranslated(L"압축 중… %ls", L"Summer holiday\\On the beach 0042.jpg"), 42);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// The updater's progress window at its stages. `setUp` runs once it is up.
void ShowUpdProgress(bool required, void (*setUp)()) {
  qbzip::CreateUpdProgress(L"Quorbit Zip", required);
  if (setUp != nullptr) setUp();
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}
// 14 of 40 MiB after six seconds.
void PostDownloadProgress() {
  qbzip::UpdProgress().startTick = GetTickCount64() - 6000;
  PostMessageW(qbzip::UpdProgress().window.load(), qbzip::kDownloadProgressMessage, 14336, 40960);
}
void ShowUpdChecking() { ShowUpdProgress(false, nullptr); }
void ShowUpdDownloading() { ShowUpdProgress(false, PostDownloadProgress); }
void ShowUpdRequired() { ShowUpdProgress(true, PostDownloadProgress); }
void ShowUpdInstalling() { ShowUpdProgress(false, qbzip::SwitchUpdProgressToInstalling); }

// The drag-out's extraction: its text follows the engine's progress lines.
void ShowDragProgress() {
  unsigned char cancelled = 0;
  qbzip::ProgressWindow progress(Translate(L"Quorbit Zip — 꺼내는 중"), &cancelled, nullptr);
  progress.SetProgress(FormatTranslated(L"꺼내는 중… %ls", L"Summer holiday/On the beach 0042.jpg"), -1);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void ShowPassword() { qbzip::AskPassword(kArchive, nullptr); }
void ShowRename() { qbzip::AskNewName(L"Quarterly report.final.docx", nullptr); }
void ShowDropAction() { qbzip::AskDropAction(nullptr, kArchive, 3, true, true); }
// 2024-03-05 05:07 UTC; five collisions left.
void ShowConflict() { qbzip::AskConflict(nullptr, {L"Summer holiday/On the beach 0042.jpg", 2411724, 1709615220000.0}, 5); }
// Three entries selected, the selected ones preferred; starts in the
// archive's folder (the prefix's Public folder).
void ShowExtractDialog() { qbzip::ShowExtractDialog(std::wstring(L"C:\\users\\Public\\") + kArchive, 3, 1, 0, nullptr); }
// The same on an archive kept deep down, under a long folder name: the tree
// opens down to it.
std::wstring SampleFolder();
void ShowExtractDialogDeep() {
  std::wstring folder = SampleFolder();
  for (const wchar_t* name : {L"Projects", L"2024", L"Holidays", L"Summer",
                              L"Pictures sorted by day and by the place they were taken"}) {
    folder += std::wstring(L"\\") + name;
    CreateDirectoryW(folder.c_str(), nullptr);
  }
  qbzip::ShowExtractDialog(folder + L"\\" + kArchive, 3, 1, 0, nullptr);
}

// The new-archive dialog over paths that need not exist (their rows then
// show 0 B), and in its adding mode on an open archive.
void ShowNewArchive() {
  qbzip::AskCompressRequest({L"C:\\Photos\\Summer holiday", L"C:\\Photos\\On the beach 0042.jpg"}, true, L"", L"",
                            nullptr, L"", qbzip::SystemCompressPickers());
}
void ShowNewArchiveAdding() {
  qbzip::AskCompressRequest({L"C:\\Photos\\On the beach 0042.jpg"}, false, std::wstring(L"C:\\Photos\\") + kArchive,
                            L"", nullptr, L"2024/summer", qbzip::SystemCompressPickers());
}

// The adding dialog with a password typed and Start pressed: with no
// password known for the archive it asks first; with another one known it
// refuses in its status line.
template <bool Known>
void ShowAddingWithPassword() {
  SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = FindWindowW(qbzip::kCompressDialogClass, nullptr);
    if (dialog == nullptr) return;
    KillTimer(nullptr, timer);
    for (int box : {qbzip::kNewDlgPassword, qbzip::kNewDlgConfirm}) SetDlgItemTextW(dialog, box, L"typed");
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(qbzip::kNewDlgStart, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, qbzip::kNewDlgStart)));
  });
  qbzip::AskCompressRequest({L"C:\\Photos\\On the beach 0042.jpg"}, false, std::wstring(L"C:\\Photos\\") + kArchive,
                            Known ? L"known" : L"", nullptr, L"2024/summer", qbzip::SystemCompressPickers());
}

// The settings dialog on one page, with the store as it is in the prefix.
template <int Page>
void ShowSettings() {
  SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = FindWindowW(qbzip::kSettingsDialogClass, nullptr);
    if (dialog == nullptr) return;
    KillTimer(nullptr, timer);
    HWND list = GetDlgItem(dialog, qbzip::kSettingsPageList);
    SendMessageW(list, LB_SETCURSEL, Page, 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(qbzip::kSettingsPageList, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
  });
  qbzip::ShowSettingsDialog(nullptr, qbzip::ProgramSettingsIntegration());
}

// The main window, empty, at 16,16.
void WhenMainWindowShows(TIMERPROC act) {
  SetTimer(nullptr, 0, 200, act);
  qbzip::RunMainWindow(L"");
}
HWND PlacedMainWindow(UINT_PTR timer) {
  HWND window = qbzip::ActiveMainWindow();
  if (window == nullptr || !IsWindowVisible(window)) return nullptr;
  KillTimer(nullptr, timer);
  SetWindowPos(window, nullptr, 16, 16, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  UpdateWindow(window);
  return window;
}
void ShowMainWindow() {
  WhenMainWindowShows([](HWND, UINT, UINT_PTR timer, DWORD) { PlacedMainWindow(timer); });
}
// One menu of the bar opened by its access key, as Alt and the key open it.
template <int Menu>
void ShowMainMenu() {
  WhenMainWindowShows([](HWND, UINT, UINT_PTR timer, DWORD) {
    HWND window = PlacedMainWindow(timer);
    if (window == nullptr) return;
    wchar_t title[128] = {};
    GetMenuStringW(GetMenu(window), Menu, title, 128, MF_BYPOSITION);
    const wchar_t* amp = std::wcschr(title, L'&');
    if (amp != nullptr && amp[1] != 0) PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, amp[1]);
  });
}
void ShowAbout() {
  WhenMainWindowShows([](HWND, UINT, UINT_PTR timer, DWORD) {
    if (HWND window = PlacedMainWindow(timer)) PostMessageW(window, WM_COMMAND, qbzip::kCommandAbout, 0);
  });
}

// The empty main window with the default-app banner, in the wording for
// extensions Windows lets us change or, with `Blocked`, protects; with
// `Narrow` at the window's smallest width, where the text wraps most.
template <bool Blocked, bool Narrow = false>
void ShowBanner() {
  WhenMainWindowShows([](HWND, UINT, UINT_PTR timer, DWORD) {
    HWND window = PlacedMainWindow(timer);
    if (window == nullptr) return;
    if (Narrow) {
      const UINT dpi = GetDpiForWindow(window);
      SetWindowPos(window, nullptr, 0, 0, MulDiv(720, dpi, 96), MulDiv(520, dpi, 96),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    auto* report = new qbzip::StartupReport;
    report->heldExtensions = {L".zip", L".7z", L".rar", L".tar"};
    if (Blocked) report->blockedExtensions = {L".zip"};
    if (!PostMessageW(window, qbzip::kStartupReportMessage, 0, reinterpret_cast<LPARAM>(report))) delete report;
  });
}

std::wstring pngPath;
int ticksSeen = 0;

// The archive browser over sample archives written here (libarchive, and
// the readers' fixture writer for EGG) and listed by the real engine beside
// this program (bin\quorbit-arc.exe).
struct SampleEntry {
  const char* name;
  la_int64_t size;
};
constexpr SampleEntry kSampleEntries[] = {
    {"Summer holiday/Beach/On the beach 0042.jpg", 2411724},
    {"Summer holiday/Beach/On the beach 0043.jpg", 1988310},
    {"Summer holiday/Beach/Sunset over the water.png", 5203377},
    {"Summer holiday/Beach/Notes.txt", 1204},
    {"Summer holiday/Mountains/Trail map.pdf", 830112},
    {"Summer holiday/Itinerary.docx", 48211},
    {"Documents/Budget 2024.xlsx", 90311},
    {"Documents/Letters/Thank you.txt", 2210},
    {"Music/Beach party mix.mp3", 7340032},
    {"Quarterly report.final.docx", 61440},
    {"Read me first.txt", 512},
    {"Setup.exe", 1250304},
};

std::wstring SampleFolder() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + L"qb-show-window";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// The sample ZIP under `name`, dated 2024-03-05 05:07 UTC, its data stored
// rather than deflated when `stored`; empty when it cannot be made. Every
// entry is filled with one byte value: its size modulo 251.
std::wstring SampleArchive(const std::wstring& name = kArchive, bool stored = false) {
  const std::wstring path = SampleFolder() + L"\\" + name;
  struct archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  if (stored) archive_write_zip_set_compression_store(writer);
  bool ok = archive_write_open_filename_w(writer, path.c_str()) == ARCHIVE_OK;
  std::vector<char> data;
  for (const SampleEntry& sample : kSampleEntries) {
    if (!ok) break;
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname_utf8(entry, sample.name);
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, sample.size);
    archive_entry_set_mtime(entry, 1709615220 + static_cast<time_t>(sample.size % 86400), 0);
    data.assign(static_cast<std::size_t>(sample.size), static_cast<char>(sample.size % 251));
    ok = archive_write_header(writer, entry) == ARCHIVE_OK &&
         archive_write_data(writer, data.data(), data.size()) == static_cast<la_ssize_t>(data.size());
    archive_entry_free(entry);
  }
  if (archive_write_close(writer) != ARCHIVE_OK) ok = false;
  archive_write_free(writer);
  return ok ? path : std::wstring();
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return false;
  bytes.clear();
  char chunk[65536];
  std::size_t read = 0;
  while ((read = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, read);
  return std::fclose(file) == 0;
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// The sample stored, with one byte of Notes.txt's data changed: it lists,
// and the test finds the CRC wrong.
std::wstring DamagedSampleArchive() {
  const std::wstring path = SampleArchive(L"Old backup 2019.zip", true);
  std::string bytes;
  if (path.empty() || !ReadWholeFile(path, bytes)) return path;
  const std::size_t notes = bytes.find(std::string(64, static_cast<char>(1204 % 251)));
  if (notes != std::string::npos) bytes[notes + 32] ^= 0x5A;
  WriteWholeFile(path, bytes);
  return path;
}

// An EGG archive, which the window lists but never modifies.
std::wstring EggSampleArchive() {
  const std::wstring path = SampleFolder() + L"\\Family_photos_2009.egg";
  WriteWholeFile(path, fixture::EggArchive({{"Summer holiday/On the beach 0042.jpg", fixture::NoiseData(24000)},
                                            {"Quarterly report.final.docx", fixture::TextData(6100)},
                                            {"Read me first.txt", fixture::TextData(512)}}));
  return path;
}

// A file named like an archive that is none, for the failure box.
std::wstring NotAnArchive() {
  const std::wstring path = SampleFolder() + L"\\Old backup.zip";
  WriteWholeFile(path, "this is no archive\n");
  return path;
}

// What the browser pictures do once the listing is in, before the capture.
void (*browseScene)(qbzip::MainWindowState&) = nullptr;

void CALLBACK BrowseTick(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND window = qbzip::ActiveMainWindow();
  qbzip::MainWindowState* state = window != nullptr ? qbzip::StateOf(window) : nullptr;
  ticksSeen = 0;  // the capture waits until the scene is set
  if (state == nullptr || state->loaderThread || state->root == nullptr) return;
  KillTimer(nullptr, timer);
  SetWindowPos(window, nullptr, 16, 16, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (browseScene != nullptr) browseScene(*state);
}

// The window over `archive` with the program's own operations, so that the
// commands the scenes run go to the real engine.
void ShowBrowserOn(const std::wstring& archive, void (*scene)(qbzip::MainWindowState&)) {
  qbzip::InstallOperations(qbzip::ProgramOperations());
  browseScene = scene;
  SetTimer(nullptr, 0, 50, BrowseTick);
  qbzip::RunMainWindow(archive);
}
void ShowBrowser(void (*scene)(qbzip::MainWindowState&)) { ShowBrowserOn(SampleArchive(), scene); }

void ClickColumn(qbzip::MainWindowState& state, int column) {
  NMLISTVIEW click{};
  click.hdr = {state.list, static_cast<UINT_PTR>(qbzip::kListId), LVN_COLUMNCLICK};
  click.iItem = -1;
  click.iSubItem = column;
  SendMessageW(state.window, WM_NOTIFY, qbzip::kListId, reinterpret_cast<LPARAM>(&click));
}

// Exactly the rows of these names selected, the first one focused, with the
// keyboard focus in the list as after a click.
void SelectRows(qbzip::MainWindowState& state, std::initializer_list<const wchar_t*> names) {
  SetForegroundWindow(state.window);
  SetFocus(state.list);
  bool first = true;
  const int count = static_cast<int>(SendMessageW(state.list, LVM_GETITEMCOUNT, 0, 0));
  for (const wchar_t* name : names) {
    for (int item = 0; item < count; ++item) {
      const qbzip::ListRow* row = qbzip::RowAt(state, item);
      if (row == nullptr || row->name != name) continue;
      LVITEMW chosen{};
      chosen.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
      chosen.state = LVIS_SELECTED | (first ? LVIS_FOCUSED : 0);
      SendMessageW(state.list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&chosen));
      first = false;
    }
  }
}

// A subfolder listed, the tree expanded down to it.
void ShowBrowseFolder() {
  ShowBrowser([](qbzip::MainWindowState& state) {
    state.currentFolder = L"Summer holiday/Beach";
    qbzip::RefreshList(state);
  });
}
void ShowBrowseFilter() {
  ShowBrowser([](qbzip::MainWindowState& state) {
    state.currentFolder = L"Summer holiday/Beach";
    SetWindowTextW(state.filterBox, L"beach");
  });
}
// The top level sorted by list column `Column` (descending for the name,
// whose ascending order is the picture without clicks).
template <int Column>
void ShowBrowseSorted() {
  ShowBrowser([](qbzip::MainWindowState& state) {
    ClickColumn(state, Column);
    if (Column == 0) ClickColumn(state, 0);
  });
}
// The prompt a listing that asks for a password shows, over the window.
void ShowBrowsePassword() {
  ShowBrowser([](qbzip::MainWindowState& state) { qbzip::AskPassword(kArchive, state.window); });
}
// Opening a file that is no archive.
void ShowBrowseFailure() {
  qbzip::RunMainWindow(NotAnArchive());
}

// The list's context menu, opened as a right click inside the list opens
// it: on a file row, or with nothing selected.
void OpenContextMenuMidList(qbzip::MainWindowState& state) {
  RECT list{};
  GetWindowRect(state.list, &list);
  // Mid-list: the menu opens rightwards from there, or leftwards right
  // to left, and stays over the list either way.
  SetCursorPos((list.left + list.right) / 2, list.top + 90);
  qbzip::ShowListContextMenu(state);
}
template <bool OnRow>
void ShowContextMenu() {
  ShowBrowser([](qbzip::MainWindowState& state) {
    if (!OnRow) return OpenContextMenuMidList(state);
    SelectRows(state, {L"Read me first.txt"});
    // The window's activation, asked for by the selection, reaches Wine a
    // moment later and would close a menu opened at once.
    SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR timer, DWORD) {
      KillTimer(nullptr, timer);
      if (qbzip::MainWindowState* shown = qbzip::StateOf(qbzip::ActiveMainWindow())) OpenContextMenuMidList(*shown);
    });
  });
}
// The delete question for one file, and for a folder with two files.
void ShowDeleteOne() {
  ShowBrowser([](qbzip::MainWindowState& state) {
    SelectRows(state, {L"Quarterly report.final.docx"});
    qbzip::DeleteSelected(state);
  });
}
void ShowDeleteThree() {
  ShowBrowser([](qbzip::MainWindowState& state) {
    SelectRows(state, {L"Documents", L"Read me first.txt", L"Setup.exe"});
    qbzip::DeleteSelected(state);
  });
}
// The test's progress window as its command shows it, over the disabled
// window (the real test of the sample ends before it could be captured).
void ShowTestProgress() {
  ShowBrowser([](qbzip::MainWindowState& state) {
    qbzip::DisabledWindow disabled(state.window);
    unsigned char cancelled = 0;
    qbzip::ProgressWindow progress(Translate(L"Quorbit Zip — 검사 중"), &cancelled, state.window);
    progress.SetProgress(Translate(L"검사 중…"), -1);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  });
}
// The test's result boxes, from the engine's test of a sound and of a
// damaged archive.
void ShowTestSound() { ShowBrowser(qbzip::TestArchiveCommand); }
void ShowTestFailed() { ShowBrowserOn(DamagedSampleArchive(), qbzip::TestArchiveCommand); }
// F2 on a row: the edit box open on it, the stem selected.
void ShowInPlaceRename() {
  ShowBrowser([](qbzip::MainWindowState& state) {
    SelectRows(state, {L"Quarterly report.final.docx"});
    qbzip::RenameSelected(state);
  });
}
// Delete in an EGG archive: refused in the status bar.
void ShowReadOnly() {
  ShowBrowserOn(EggSampleArchive(), [](qbzip::MainWindowState& state) {
    SelectRows(state, {L"Read me first.txt"});
    qbzip::DeleteSelected(state);
  });
}
// Insert in a format that takes no files (the sample ZIP named .rar: the
// window goes by the name).
void ShowNotSupported() {
  ShowBrowserOn(SampleArchive(L"Family_photos_2024.rar"), qbzip::AddFilesCommand);
}

// The default-archiver script changed beside the program: the refusal.
void ShowScriptRefused() { qbzip::SystemDefaultScriptHost().refuseScript(); }

// What the picture holds: the thread's first visible window, its first
// visible window of a class (a box over the main window), or the main window
// with every menu open over it.
enum class Capture { FirstShown, OfClass, MainWithMenu };

struct ShownWindow {
  const wchar_t* name;
  void (*open)();  // shows the window and runs until the process ends
  Capture capture = Capture::FirstShown;
  const wchar_t* ofClass = nullptr;  // for Capture::OfClass
};

constexpr wchar_t kDialogClass[] = L"#32770";
const ShownWindow kWindows[] = {
    {L"progress", ShowProgress},
    {L"drag-progress", ShowDragProgress},
    {L"password", ShowPassword},
    {L"rename", ShowRename},
    {L"drop-action", ShowDropAction},
    {L"conflict", ShowConflict},
    {L"extract-dialog", ShowExtractDialog},
    {L"extract-dialog-deep", ShowExtractDialogDeep},
    {L"new-archive", ShowNewArchive},
    {L"new-archive-adding", ShowNewArchiveAdding},
    {L"adding-password-question", ShowAddingWithPassword<false>, Capture::OfClass, kDialogClass},
    {L"adding-password-refused", ShowAddingWithPassword<true>},
    {L"settings-0", ShowSettings<0>},
    {L"settings-1", ShowSettings<1>},
    {L"settings-2", ShowSettings<2>},
    {L"settings-3", ShowSettings<3>},
    {L"settings-4", ShowSettings<4>},
    {L"settings-5", ShowSettings<5>},
    {L"settings-6", ShowSettings<6>},
    {L"settings-7", ShowSettings<7>},
    {L"main-window", ShowMainWindow},
    {L"menu-file", ShowMainMenu<0>, Capture::MainWithMenu},
    {L"menu-edit", ShowMainMenu<1>, Capture::MainWithMenu},
    {L"menu-view", ShowMainMenu<2>, Capture::MainWithMenu},
    {L"menu-tools", ShowMainMenu<3>, Capture::MainWithMenu},
    {L"menu-help", ShowMainMenu<4>, Capture::MainWithMenu},
    {L"about", ShowAbout, Capture::OfClass, kDialogClass},
    {L"upd-checking", ShowUpdChecking},
    {L"upd-downloading", ShowUpdDownloading},
    {L"upd-required", ShowUpdRequired},
    {L"upd-installing", ShowUpdInstalling},
    {L"banner", ShowBanner<false>},
    {L"banner-blocked", ShowBanner<true>},
    {L"banner-blocked-narrow", ShowBanner<true, true>},
    {L"browse-folder", ShowBrowseFolder},
    {L"browse-filter", ShowBrowseFilter},
    {L"browse-sort-name", ShowBrowseSorted<0>},
    {L"browse-sort-csize", ShowBrowseSorted<1>},
    {L"browse-sort-size", ShowBrowseSorted<2>},
    {L"browse-sort-type", ShowBrowseSorted<3>},
    {L"browse-sort-date", ShowBrowseSorted<4>},
    {L"browse-password", ShowBrowsePassword, Capture::OfClass, L"QBZipPwDlg"},
    {L"browse-open-failure", ShowBrowseFailure, Capture::OfClass, kDialogClass},
    {L"context-menu", ShowContextMenu<true>, Capture::MainWithMenu},
    {L"context-menu-empty", ShowContextMenu<false>, Capture::MainWithMenu},
    {L"delete-question", ShowDeleteOne, Capture::OfClass, kDialogClass},
    {L"delete-question-three", ShowDeleteThree, Capture::OfClass, kDialogClass},
    {L"test-progress", ShowTestProgress, Capture::OfClass, L"QBZipProgress"},
    {L"test-sound", ShowTestSound, Capture::OfClass, kDialogClass},
    {L"test-failed", ShowTestFailed, Capture::OfClass, kDialogClass},
    {L"in-place-rename", ShowInPlaceRename},
    {L"read-only", ShowReadOnly},
    {L"not-supported", ShowNotSupported, Capture::OfClass, kDialogClass},
    {L"script-refused", ShowScriptRefused},
};

// The row being shown.
const ShownWindow* shownRow = nullptr;


void PutBigEndian(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

void PutChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  PutBigEndian(out, static_cast<std::uint32_t>(crc));
}

// 8-bit RGB PNG of top-down BGRA rows.
bool WritePng(const std::wstring& path, int width, int height, const std::vector<unsigned char>& bgra) {
  std::vector<unsigned char> raw;
  raw.reserve(static_cast<std::size_t>(height) * (width * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < width; ++x) {
      const unsigned char* pixel = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
      raw.push_back(pixel[2]);
      raw.push_back(pixel[1]);
      raw.push_back(pixel[0]);
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return false;
  packed.resize(packedSize);

  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  return std::fclose(file) == 0 && written;
}

bool CaptureRect(const RECT& rect, const std::wstring& path) {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool saved = false;
  if (bitmap != nullptr) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY | CAPTUREBLT);
    GdiFlush();
    const auto* begin = static_cast<const unsigned char*>(bits);
    saved = WritePng(path, width, height, {begin, begin + static_cast<std::size_t>(width) * height * 4});
    SelectObject(memory, previous);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return saved;
}

BOOL CALLBACK FindShown(HWND window, LPARAM found) {
  if (!IsWindowVisible(window)) return TRUE;
  if (shownRow->capture == Capture::OfClass) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wcscmp(name, shownRow->ofClass) != 0) return TRUE;
  }
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The main window and every open menu over it.
RECT MainWithMenuRect() {
  RECT all{};
  GetWindowRect(qbzip::ActiveMainWindow(), &all);
  HWND menu = nullptr;
  while ((menu = FindWindowExW(nullptr, menu, L"#32768", nullptr)) != nullptr) {
    if (!IsWindowVisible(menu)) continue;
    RECT rect{};
    GetWindowRect(menu, &rect);
    UnionRect(&all, &all, &rect);
  }
  return all;
}

// Every 100 ms on the window's own thread (every modal loop dispatches it):
// once the window has been up for a while, place it wholly on the screen and
// repaint it, and capture it three ticks later, when Wine has handed what it
// painted to the X display (a capture right after the move sometimes missed
// a button).
constexpr int kTicksBeforePlacing = 8;  // let it paint (and the marquee start)
constexpr int kTicksBeforeCapture = kTicksBeforePlacing + 3;

void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD) {
  HWND shown = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindShown, reinterpret_cast<LPARAM>(&shown));
  if (shown == nullptr) return;
  ++ticksSeen;
  // A main window with a menu open stays where the menu opened over it.
  const bool withMenu = shownRow->capture == Capture::MainWithMenu;
  if (ticksSeen == kTicksBeforePlacing && !withMenu) {
    SetWindowPos(shown, nullptr, 16, 16, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(shown, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  }
  if (ticksSeen < kTicksBeforeCapture) return;
  RECT rect{};
  if (withMenu) {
    rect = MainWithMenuRect();
  } else {
    GetWindowRect(shown, &rect);
  }
  const bool saved = CaptureRect(rect, pngPath);
  if (!saved) std::fwprintf(stderr, L"qb_show_window: could not save %ls\n", pngPath.c_str());
  ExitProcess(saved ? 0 : 1);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count < 3) {
    std::fwprintf(stderr, L"usage: qb_show_window.exe <window> <png path> [--lang=<code>]\n");
    return 2;
  }
  pngPath = args[2];
  // No update check from the main window's pictures.
  SetEnvironmentVariableW(L"QB_NOUPDATE", L"1");
  for (const ShownWindow& row : kWindows) {
    if (std::wcscmp(row.name, args[1]) != 0) continue;
    shownRow = &row;
    SetTimer(nullptr, 0, 100, OnTick);
    // Safety net: a window that never shows must not hang the script.
    SetTimer(nullptr, 0, 20000, [](HWND, UINT, UINT_PTR, DWORD) { ExitProcess(3); });
    row.open();
    return 1;  // the window ended before it was captured
  }
  std::fwprintf(stderr, L"qb_show_window: no window named %ls\n", args[1]);
  return 2;
}
