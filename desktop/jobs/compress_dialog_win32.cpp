// AskCompressRequest: creates the new-archive dialog for its mode, sets its
// defaults, fits it to its texts and runs its loop until it is gone; and the
// two ways in that run what was confirmed. Its parts are named in
// compress_dialog_state.
#include "desktop/jobs/compress_dialog.h"

#include <commctrl.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/translator.h"
#include "desktop/jobs/archive_naming.h"
#include "desktop/jobs/compress_dialog_layout.h"
#include "desktop/jobs/compress_dialog_state.h"
#include "desktop/jobs/compress_formats.h"
#include "desktop/jobs/settings_store.h"

namespace qbzip {

namespace {

// Takes the thread's messages until the dialog is gone. A quit message that
// is not the dialog's own (posted by its WM_DESTROY) ends the dialog
// unconfirmed and is passed on to the program's loop.
void RunDialogLoop(compress_dialog::CompressDialogState& state) {
  MSG message{};
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (IsDialogMessageW(state.window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (IsWindow(state.window)) {
    state.confirmed = false;
    DestroyWindow(state.window);
    MSG ownQuit{};
    PeekMessageW(&ownQuit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    PostQuitMessage(static_cast<int>(message.wParam));
  }
}

}  // namespace

std::optional<CompressRequest> AskCompressRequest(const std::vector<std::wstring>& paths, bool createNew,
                                                  const std::wstring& appendTarget,
                                                  const std::wstring& appendPassword, HWND owner,
                                                  const std::wstring& appendPrefix, const CompressPickers& pickers) {
  using namespace compress_dialog;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  CompressDialogState state;
  state.createNew = createNew;
  state.appendTarget = appendTarget;
  state.appendPassword = appendPassword;
  state.appendPrefix = appendPrefix;
  state.pickers = &pickers;
  AddItems(state, paths);

  RegisterJobWindowClass(kCompressDialogClass, CompressDialogProc);
  const wchar_t* title = createNew ? Translate(L"Quorbit Zip — 새로 압축") : Translate(L"Quorbit Zip — 파일 추가");
  // Owned exactly by the caller's window; never always on top.
  const DWORD exStyle = JobWindowExStyle(owner) & ~static_cast<DWORD>(WS_EX_TOPMOST);
  HWND window = CreateWindowExW(exStyle, kCompressDialogClass, title, WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                                CW_USEDEFAULT, 640, 560, owner, nullptr, GetModuleHandleW(nullptr), &state);
  if (window == nullptr) return std::nullopt;
  state.font.reset(CreateUiFont(14, 96));
  state.window = window;
  CreateControls(state);
  if (createNew) ApplyStoredDefaults(state);
  FillLevels(state);
  if (createNew) SelectLevel(state, static_cast<std::int32_t>(ReadSettingDword(L"setDefLevel", kLevelOfNormal)));
  UpdateEncryptionChoice(state);
  if (createNew && !state.items.empty()) {
    std::vector<std::wstring> itemPaths;
    for (const CompressItem& item : state.items) itemPaths.push_back(item.path);
    SetWindowTextW(state.name, ReplaceArchiveExtension(CompressOutputPath(itemPaths), SelectedFormat(state)).c_str());
  }
  RECT frame{};
  GetWindowRect(window, &frame);
  SetWindowPos(window, nullptr, frame.left, frame.top, 640,
               CompressDialogFrameHeight(createNew, GetSystemMetrics(SM_CYCAPTION)), SWP_NOZORDER | SWP_NOACTIVATE);
  AlignLabelColumns(state);
  // The margin the list and the buttons keep (StretchFullWidthControls), so
  // that a row the texts widened ends where they end.
  AutoLayoutDialog(window, 16);
  StretchFullWidthControls(state);
  RefreshItems(state);
  KeepOnItsMonitor(window);
  ShowWindow(window, SW_SHOW);
  // The first input, never a button: Enter must not start a run (one that
  // may delete the originals). Adding has no name to type: its list, with
  // its first row marked as the one the keys move from.
  if (!createNew && !state.items.empty()) ListView_SetItemState(state.list, 0, LVIS_FOCUSED, LVIS_FOCUSED);
  state.focus.Start(createNew ? state.name : state.list);
  RunDialogLoop(state);
  if (!state.confirmed) return std::nullopt;
  return std::move(state.request);
}

CompressOutcome ShowCompressDialog(const std::vector<std::wstring>& paths, bool createNew,
                                   const std::wstring& appendTarget, const std::wstring& appendPassword,
                                   HWND owner, const std::wstring& appendPrefix) {
  const std::optional<CompressRequest> request = AskCompressRequest(
      paths, createNew, appendTarget, appendPassword, owner, appendPrefix, SystemCompressPickers());
  if (!request) return {};
  return RunCompressJob(*request, owner);
}

std::int32_t NewArchiveFromPaths(const std::vector<std::wstring>& paths, bool createNew,
                                 const std::wstring& appendTarget, const std::wstring& appendPassword) {
  return ShowCompressDialog(paths, createNew, appendTarget, appendPassword, nullptr, L"").exitCode;
}

}  // namespace qbzip
