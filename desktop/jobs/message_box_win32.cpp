/*
 * Shows a modal Windows message box with the caller's flags, plus the mirrored-layout flags when
 * the chosen language reads right to left.
 */
#include "desktop/jobs/message_box.h"

#include "catalogue/translator.h"

namespace qbzip {

int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) {
  if (IsRightToLeft()) flags |= MB_RTLREADING | MB_RIGHT;
  return MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
}

}  // namespace qbzip
