#include "desktop/jobs/prompt_text.h"

namespace qbzip {

std::wstring CleanPromptText(const std::wstring& text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == L' ' || text[end - 1] == L'.')) --end;
  std::size_t begin = 0;
  while (begin < end && text[begin] == L' ') ++begin;
  return text.substr(begin, end - begin);
}

std::size_t StemSelectionEnd(const std::wstring& text, bool selectStem) {
  if (!selectStem) return text.size();
  const std::size_t dot = text.rfind(L'.');
  if (dot == std::wstring::npos || dot == 0) return text.size();
  return dot;
}

void WipePromptText(std::wstring& text) {
  volatile wchar_t* cell = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) cell[i] = L'\0';
  text.clear();
}

}  // namespace qbzip
