/*
 * Turns a drop block in global memory into wide strings. The memory is locked, WalkDropList finds
 * the names, and each is then copied or converted from the ANSI code page.
 */
#include "desktop/jobs/drop_list.h"

#include <shlobj.h>

#include <cstddef>
#include <cstring>

#include "desktop/jobs/win32_handles.h"

namespace qbzip {
namespace {

static_assert(sizeof(DROPFILES) == 20 && offsetof(DROPFILES, pFiles) == 0 && offsetof(DROPFILES, fWide) == 16,
              "the walk reads the header by these offsets");

// The list may start at any byte: the units are copied, never read in place.
std::wstring WideName(const unsigned char* bytes, const DropListName& name) {
  std::wstring text(name.length, L'\0');
  std::memcpy(text.data(), bytes + name.offset, name.length * sizeof(wchar_t));
  return text;
}

// Empty when the ANSI code page cannot convert it.
std::wstring AnsiName(const unsigned char* bytes, const DropListName& name) {
  // MultiByteToWideChar takes its length as an int.
  if (name.length > 0x7FFFFFFF) return {};
  const char* text = reinterpret_cast<const char*>(bytes + name.offset);
  const int length = static_cast<int>(name.length);
  // The first call only counts the units. With an explicit length no terminator is expected or
  // counted.
  const int units = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), units) != units) return {};
  return wide;
}

}  // namespace

bool ReadDropNames(HGLOBAL block, std::vector<std::wstring>& names) {
  names.clear();
  // The lock is held to the end, since the names found are only offsets into these bytes.
  GlobalLockHeld locked(block);
  if (locked.Bytes() == nullptr) return false;
  DropListLayout layout;
  if (!WalkDropList(locked.Bytes(), GlobalSize(block), layout)) return false;
  names.reserve(layout.names.size());
  for (const DropListName& name : layout.names) {
    std::wstring text = layout.wide ? WideName(locked.Bytes(), name) : AnsiName(locked.Bytes(), name);
    // A name that cannot be converted is left out; the others still count as success.
    if (!text.empty()) names.push_back(std::move(text));
  }
  return true;
}

}  // namespace qbzip
