/*
 * Lowers the by-value copy in place through one system call.
 */
#include "desktop/jobs/text_case.h"

#include <windows.h>

namespace qbzip {

std::wstring LowerCasedText(std::wstring text) {
  if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

}  // namespace qbzip
