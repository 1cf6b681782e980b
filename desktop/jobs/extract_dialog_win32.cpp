// ShowExtractDialog: creates the extract dialog, sets its choices from the
// call and the remembered ones, starts the walk to its opening folder and
// runs its loop until it is gone. Its parts are named in extract_dialog_state.
#include "desktop/jobs/extract_dialog.h"

#include <commctrl.h>

#include "catalogue/translator.h"
#include "desktop/jobs/extract_dialog_state.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/settings_store.h"

namespace qbzip {

namespace {

constexpr wchar_t kClassName[] = L"QBZipExDlg";

UINT SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace

ExtractChoice ShowExtractDialog(const std::wstring& archive, std::int32_t selectedCount, std::int32_t preferSelected,
                                std::int32_t totalCount, HWND owner) {
  return ShowExtractDialog(archive, selectedCount, preferSelected, totalCount, owner, ListSubfolders);
}

ExtractChoice ShowExtractDialog(const std::wstring& archive, std::int32_t selectedCount, std::int32_t preferSelected,
                                std::int32_t totalCount, HWND owner, const FolderLister& listOpeningWalk) {
  using namespace extract_dialog;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_TREEVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  const bool comReady = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

  ExtractDialogState s;
  s.selectedCount = selectedCount;
  s.dpi = SystemDpi();
  RegisterJobWindowClass(kClassName, ExtractDialogProc);
  s.archiveFolder = DialogArchiveFolder(archive);
  const std::size_t nameStart = archive.find_last_of(L'\\');
  const std::wstring fileName = nameStart == std::wstring::npos ? archive : archive.substr(nameStart + 1);
  const std::wstring title = FormatTranslated(L"압축 풀기 — %ls", fileName.c_str());

  const HWND ownerWindow = OwnerWindow(owner);
  s.window = CreateWindowExW(JobWindowExStyle(ownerWindow), kClassName, title.c_str(),
                             WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX, CW_USEDEFAULT, CW_USEDEFAULT,
                             ScaleToDpi(720, s.dpi), ScaleToDpi(660, s.dpi), ownerWindow, nullptr,
                             GetModuleHandleW(nullptr), &s);
  ExtractChoice choice;
  if (s.window == nullptr) {
    if (comReady) CoUninitialize();
    return choice;
  }
  const UINT windowDpi = WindowDpi(s.window);
  if (windowDpi != s.dpi) {
    s.dpi = windowDpi;
    SetWindowPos(s.window, nullptr, 0, 0, ScaleToDpi(720, s.dpi), ScaleToDpi(660, s.dpi),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  s.font = CreateUiFont(14, s.dpi);
  CreateControls(s, totalCount);

  SetChecked(preferSelected != 0 && selectedCount >= 1 ? s.selectedRadio : s.allRadio, true);

  const Remembered remembered = ReadRemembered();
  if (remembered.present && remembered.remember) {
    SetChecked(s.makeFolderBox, remembered.makeFolder);
    SetChecked(s.rememberBox, true);
  } else {
    SetChecked(s.makeFolderBox, ReadSettingDword(L"setExMakeDir", 1) != 0);
  }
  SetChecked(s.openFolderBox, ReadSettingDword(L"setExReveal", 0) != 0);

  s.openingFolder =
      remembered.present && remembered.remember && !remembered.folder.empty() ? remembered.folder : s.archiveFolder;
  s.suppressTreeSync = true;
  SetWindowTextW(s.pathEdit, s.openingFolder.c_str());
  s.suppressTreeSync = false;
  s.ready = true;

  LayoutExtractDialog(s);
  // The tree opens down to the folder once the walk has listed the way,
  // at the tree's own size, so that the folder is scrolled into view.
  StartOpeningWalk(s, listOpeningWalk);
  // Modal to its owner: the main window must not close or start another job
  // under the dialog.
  OwnerDisabled ownerHold(ownerWindow);
  ShowWindow(s.window, SW_SHOW);
  s.focus.Start(s.pathEdit);
  MSG message;
  bool quitFromOutside = false;
  WPARAM quitCode = 0;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0 && IsWindow(s.window)) {
        quitFromOutside = true;
        quitCode = message.wParam;
      }
      break;
    }
    if (IsWindow(s.window) && IsDialogMessageW(s.window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  ownerHold.Release();
  if (IsWindow(s.window)) DestroyWindow(s.window);
  if (quitFromOutside) {
    // Our own WM_DESTROY posted a quit just now; take it, and hand the
    // program's quit on to its loop.
    MSG ours;
    PeekMessageW(&ours, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    PostQuitMessage(static_cast<int>(quitCode));
  }

  if (s.font != nullptr) DeleteObject(s.font);
  if (comReady) CoUninitialize();
  choice.accepted = s.accepted;
  choice.selectedOnly = s.selectedOnly;
  choice.destination = s.destination;
  choice.makeFolder = s.makeFolder;
  choice.deleteArchive = s.deleteArchive;
  choice.openFolder = s.openFolder;
  return choice;
}

}  // namespace qbzip
