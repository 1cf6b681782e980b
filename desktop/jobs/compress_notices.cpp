/*
 * Gathers the warnings of several runs into one text and wraps it in a translated message.
 */
#include "desktop/jobs/compress_notices.h"

#include "catalogue/translator.h"
#include "desktop/jobs/utf8.h"

namespace qbzip {

void CompressNotices::Add(const std::wstring& name, const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) {
    if (!name.empty()) lines_ += name + L": ";
    lines_ += FromUtf8(warning) + L"\n";
  }
}

std::wstring CompressNotices::Text(bool originalsKept) const {
  // The lines go in as an argument, so a percent sign in them is not read as formatting.
  std::wstring text = FormatTranslated(L"압축은 끝났지만 알릴 것이 있습니다:\n\n%ls", lines_.c_str());
  if (originalsKept) text += std::wstring(L"\n") + Translate(L"원본 파일은 지우지 않았습니다.");
  return text;
}

}  // namespace qbzip
