// The record one archive loader works from and hands its listing back in.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop/jobs/archive_tree.h"
#include "desktop/jobs/prompt_text.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/window/stored_names.h"

namespace qbzip {

// What one loader works from and hands back. The loader owns nothing of the
// window's state: it lists its own copies of the path and the password (the
// window may already be clearing them for the next archive) and writes only
// into this record, which the window keeps until the loader has ended.
struct ArchiveListing {
  HWND window = nullptr;            // receives kListingDoneMessage
  std::uint32_t generation = 0;     // sent as its wParam; tells a stopped loader's notice apart
  // For a listing started before its window exists: a manual-reset event,
  // set once `window` and `generation` are final (or the listing is
  // stopped); the loader waits for it before it posts. Null otherwise.
  UniqueHandle windowKnown;
  std::wstring archivePath;
  std::wstring password;            // empty: none
  const std::atomic<std::uint8_t>* stop = nullptr;  // the window's stopLoading
  std::vector<ListedEntry> entries;  // results, complete once the notice is posted
  std::wstring error;                // empty when the listing succeeded
  // Built from the entries while they arrive, so that the window has only
  // the views to fill once the listing is in; set only on success.
  std::unique_ptr<Node> root;
  StoredNameIndex storedNames;
  ~ArchiveListing() { WipePromptText(password); }
};

}  // namespace qbzip
