/*
 * Passes an entry path to the engine's naming rule as UTF-8 and converts the answer back.
 */
#include "desktop/jobs/disk_entry_name.h"

#include "catalogue/translator.h"
#include "engine/entry_names.h"

namespace qbzip {

std::wstring EngineDiskName(const std::wstring& entryPath) {
  return Utf8ToUtf16(DiskEntryName(Utf16ToUtf8(entryPath.c_str())).c_str());
}

}  // namespace qbzip
