// ExtractDialogProc: which message of the extract dialog goes to which
// part: the shell menu's own messages while it is up, the layout, the DPI,
// the folder tree's notifications, the opening walk's end and the commands.
#include "desktop/jobs/extract_dialog.h"

#include "desktop/jobs/extract_dialog_state.h"

namespace qbzip {

// GetWindowLongPtrW gives null until the state pointer is stored, and WM_GETMINMAXINFO already
// arrives before WM_CREATE, so cases that use s test it first. A case that breaks out of the
// switch ends in DefWindowProcW; one that returns has settled the message.
LRESULT CALLBACK ExtractDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace extract_dialog;
  auto* s = reinterpret_cast<ExtractDialogState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (s != nullptr && (s->shellMenu3 != nullptr || s->shellMenu2 != nullptr) &&
      (message == WM_INITMENUPOPUP || message == WM_DRAWITEM || message == WM_MEASUREITEM ||
       message == WM_MENUCHAR)) {
    LRESULT result = 0;
    // IContextMenu3 is asked first because HandleMenuMsg2 can hand back a result of its own, which
    // WM_MENUCHAR needs. If it is absent or fails, IContextMenu2 is tried, and a refusal by both
    // lets the message go on to the switch.
    if (s->shellMenu3 != nullptr && SUCCEEDED(s->shellMenu3->HandleMenuMsg2(message, wParam, lParam, &result))) {
      return result;
    }
    if (s->shellMenu2 != nullptr && SUCCEEDED(s->shellMenu2->HandleMenuMsg(message, wParam, lParam))) {
      return message == WM_MENUCHAR ? 0x10000 : 0;
    }
  }
  switch (message) {
    case WM_CREATE:
      return KeepCreateParam(window, lParam);
    case WM_DESTROY:
      // This quit ends the loop in ShowExtractDialog, which tells it from the program's own quit
      // by the window no longer existing.
      PostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SIZE:
      if (s != nullptr) LayoutExtractDialog(*s);
      return 0;
    case WM_GETMINMAXINFO:
      if (s != nullptr) {
        // The least size is meant for the client area, so the frame is added around it.
        // AdjustWindowRectEx moves left and top below zero, which is why the size is taken as
        // differences and not as right and bottom.
        RECT least{0, 0, ScaleToDpi(560, s->dpi), ScaleToDpi(460, s->dpi)};
        AdjustWindowRectEx(&least, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        limits->ptMinTrackSize = {least.right - least.left, least.bottom - least.top};
      }
      return 0;
    case WM_DPICHANGED:
      if (s != nullptr) OnDpiChanged(*s, wParam, lParam);
      return 0;
    case WM_ACTIVATE:
      if (s != nullptr && s->focus.OnActivate(window, wParam)) return 0;
      break;
    case kExtractOpeningWalkDone:
      if (s != nullptr) TakeOpeningWalk(*s);
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (s == nullptr || header->idFrom != kFolderTree) break;
      if (header->code == TVN_ITEMEXPANDINGW) {
        // The notification comes before the item opens, so its subfolders are in place in time;
        // FALSE lets the opening go ahead. An item that already has children is left as it is.
        ExpandFolderItem(s->folderTree, reinterpret_cast<const NMTREEVIEWW*>(lParam)->itemNew.hItem);
        return FALSE;
      }
      if (header->code == TVN_SELCHANGEDW) {
        // While the flag is set, a selection made by the program leaves the text in the path field
        // alone.
        if (!s->suppressTreeSync) {
          const auto* change = reinterpret_cast<const NMTREEVIEWW*>(lParam);
          SetWindowTextW(s->pathEdit, FolderItemPath(s->folderTree, change->itemNew.hItem).c_str());
        }
        return 0;
      }
      if (header->code == TVN_ENDLABELEDITW) {
        return RenameFolder(*s, *reinterpret_cast<const NMTVDISPINFOW*>(lParam)) ? TRUE : FALSE;
      }
      break;
    }
    case WM_CTLCOLORSTATIC:  // labels and check boxes on the window's colour
      return StaticOnWindowColour(wParam);
    case WM_CONTEXTMENU:
      if (s != nullptr && reinterpret_cast<HWND>(wParam) == s->folderTree) {
        OnTreeContextMenu(*s, lParam);
        return 0;
      }
      break;
    case WM_COMMAND:
      if (s == nullptr) return 0;
      switch (LOWORD(wParam)) {
        case kNewFolderButton:
          // The parent is the path field's text, which may have been typed and need not match the
          // tree's selection.
          CreateNewFolder(*s, WindowText(s->pathEdit));
          return 0;
        case kExtractButton:
        case IDOK:  // Enter, through IsDialogMessage
          OnExtract(*s);
          return 0;
        case kCancelButton:
        // Esc arrives here through IsDialogMessageW. Nothing is written to the state, so accepted
        // keeps its initial false.
        case IDCANCEL:
          DestroyWindow(window);
          return 0;
        default:
          return 0;
      }
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace qbzip
