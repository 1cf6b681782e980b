/*
 * Both overloads share one template, which copies until the text or the room ends and then
 * terminates.
 */
#include "shellext/bounded_copy.h"

namespace qbshell {
namespace {

template <class Char>
HRESULT CopyBounded(Char* buffer, std::size_t length, const Char* text) {
  if (length == 0) return E_INVALIDARG;
  if (length > kBoundedCopyMaxLength) {
    buffer[0] = Char(0);
    return E_INVALIDARG;
  }
  std::size_t i = 0;
  // One slot stays free for the terminator: with length 4, "abcd" stops at i = 3 and is reported
  // as cut, "abc" fits.
  for (; i + 1 < length && text[i] != Char(0); ++i) buffer[i] = text[i];
  buffer[i] = Char(0);
  return text[i] == Char(0) ? S_OK : kInsufficientBuffer;
}

}  // namespace

HRESULT BoundedCopy(wchar_t* buffer, std::size_t length, const wchar_t* text) {
  return CopyBounded(buffer, length, text);
}
HRESULT BoundedCopy(char* buffer, std::size_t length, const char* text) { return CopyBounded(buffer, length, text); }

}  // namespace qbshell
