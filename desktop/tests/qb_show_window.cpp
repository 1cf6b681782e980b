// Test helper: opens one of the program's windows with sample texts, waits
// until it has painted, saves a PNG of it and exits. scripts/screenshots runs
// it once per window and language:
//   qb_show_window.exe <window> <png path> [--lang=<code>]
// Adding a window is one row of kWindows.
//
// The picture is read back from the screen (the X display under Wine), not
// drawn by PrintWindow, which Wine leaves white.
#include <windows.h>

#include <shellapi.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/translator.h"
#include "desktop/integration/update_progress_window.h"
#include "desktop/integration/update_transport.h"
#include "desktop/jobs/compress_dialog.h"
#include "desktop/jobs/conflict_question.h"
#include "desktop/jobs/extract_dialog.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/prompts.h"
#include "desktop/jobs/settings_dialog.h"
#include "desktop/jobs/startup_report.h"
#include "desktop/window/main_window.h"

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
  qbzip::ShowSettingsDialog(nullptr);
}

// What the picture holds: the thread's first visible window, one of a class
// (a message box over the main window), or the main window with the menu
// that is open over it.
enum class Capture { FirstShown, OfClass, MainWithMenu };
Capture capture = Capture::FirstShown;
const wchar_t* captureClass = nullptr;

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
  capture = Capture::MainWithMenu;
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
  capture = Capture::OfClass;
  captureClass = L"#32770";
  WhenMainWindowShows([](HWND, UINT, UINT_PTR timer, DWORD) {
    if (HWND window = PlacedMainWindow(timer)) PostMessageW(window, WM_COMMAND, qbzip::kCommandAbout, 0);
  });
}

// The empty main window with the default-app banner, in the wording for
// extensions Windows lets us change or, with `Blocked`, protects.
template <bool Blocked>
void ShowBanner() {
  WhenMainWindowShows([](HWND, UINT, UINT_PTR timer, DWORD) {
    HWND window = PlacedMainWindow(timer);
    if (window == nullptr) return;
    auto* report = new qbzip::StartupReport;
    report->heldExtensions = {L".zip", L".7z", L".rar", L".tar"};
    if (Blocked) report->blockedExtensions = {L".zip"};
    if (!PostMessageW(window, qbzip::kStartupReportMessage, 0, reinterpret_cast<LPARAM>(report))) delete report;
  });
}

struct ShownWindow {
  const wchar_t* name;
  void (*open)();  // shows the window and runs until the process ends
};

const ShownWindow kWindows[] = {
    {L"progress", ShowProgress},
    {L"drag-progress", ShowDragProgress},
    {L"password", ShowPassword},
    {L"rename", ShowRename},
    {L"drop-action", ShowDropAction},
    {L"conflict", ShowConflict},
    {L"extract-dialog", ShowExtractDialog},
    {L"new-archive", ShowNewArchive},
    {L"new-archive-adding", ShowNewArchiveAdding},
    {L"settings-0", ShowSettings<0>},
    {L"settings-1", ShowSettings<1>},
    {L"settings-2", ShowSettings<2>},
    {L"settings-3", ShowSettings<3>},
    {L"settings-4", ShowSettings<4>},
    {L"settings-5", ShowSettings<5>},
    {L"settings-6", ShowSettings<6>},
    {L"settings-7", ShowSettings<7>},
    {L"main-window", ShowMainWindow},
    {L"menu-file", ShowMainMenu<0>},
    {L"menu-edit", ShowMainMenu<1>},
    {L"menu-view", ShowMainMenu<2>},
    {L"menu-tools", ShowMainMenu<3>},
    {L"menu-help", ShowMainMenu<4>},
    {L"about", ShowAbout},
    {L"upd-checking", ShowUpdChecking},
    {L"upd-downloading", ShowUpdDownloading},
    {L"upd-required", ShowUpdRequired},
    {L"upd-installing", ShowUpdInstalling},
    {L"banner", ShowBanner<false>},
    {L"banner-blocked", ShowBanner<true>},
};

std::wstring pngPath;
int ticksSeen = 0;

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
  if (capture == Capture::OfClass) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wcscmp(name, captureClass) != 0) return TRUE;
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
// once the window has been up for a while, capture it and end.
void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD) {
  HWND shown = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindShown, reinterpret_cast<LPARAM>(&shown));
  if (shown == nullptr) return;
  if (++ticksSeen < 8) return;  // let it paint (and the marquee start)
  RECT rect{};
  if (capture == Capture::MainWithMenu) {
    rect = MainWithMenuRect();
  } else {
    // Wholly on the screen, whatever its default position and growth.
    SetWindowPos(shown, nullptr, 16, 16, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(shown, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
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
  for (const ShownWindow& shown : kWindows) {
    if (std::wcscmp(shown.name, args[1]) != 0) continue;
    SetTimer(nullptr, 0, 100, OnTick);
    // Safety net: a window that never shows must not hang the script.
    SetTimer(nullptr, 0, 20000, [](HWND, UINT, UINT_PTR, DWORD) { ExitProcess(3); });
    shown.open();
    return 1;  // the window ended before it was captured
  }
  std::fwprintf(stderr, L"qb_show_window: no window named %ls\n", args[1]);
  return 2;
}
