// CompressDialogProc: the new-archive dialog's messages: its commands,
// the focus kept across activations, labels on the window's colour and the
// passwords blanked before their edits go.
#include "desktop/jobs/compress_dialog.h"

#include "desktop/jobs/compress_dialog_state.h"

namespace qbzip {

LRESULT CALLBACK CompressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace compress_dialog;
  auto* state = reinterpret_cast<CompressDialogState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_CREATE:
      return KeepCreateParam(window, lParam);
    case WM_COMMAND:
      if (state != nullptr && state->window != nullptr) OnCommand(*state, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_ACTIVATE:
      if (state != nullptr && state->focus.OnActivate(window, wParam)) return 0;
      break;
    case WM_CTLCOLORSTATIC: {
      // Labels and check boxes on the window's own colour; edits keep the
      // look that shows them disabled or read-only.
      wchar_t className[16] = {};
      GetClassNameW(reinterpret_cast<HWND>(lParam), className, 16);
      if (lstrcmpiW(className, L"Edit") == 0) break;
      return StaticOnWindowColour(wParam);
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // The children still exist: their passwords go before their buffers do.
      if (state != nullptr) {
        BlankSecretEdit(state->password);
        BlankSecretEdit(state->confirm);
      }
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace qbzip
