/*
 * Lowers A to Z by arithmetic and leaves other units unchanged.
 */
#include "desktop/jobs/text_case.h"

namespace qbzip {

std::wstring LowerCasedText(std::wstring text) {
  for (wchar_t& c : text)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return text;
}

}  // namespace qbzip
