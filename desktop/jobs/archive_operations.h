// Listing, renaming and deleting through the engine, without extracting, and
// the password rule of the desktop jobs: when an engine error text speaks of
// a password, ask once and run once more.
#pragma once

#include "desktop/jobs/archive_tree.h"
#include "desktop/jobs/engine_runner.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qbzip {

// The archive's entry names (each "entry" event's name, as the engine writes
// it), in the engine's order; `entries` is emptied first. A non-empty
// password goes to the engine on its standard input.
EngineResult ListArchive(const std::wstring& archive, const std::wstring& password, std::vector<std::wstring>& entries);

// Sees each listed entry once it is appended, with its position in the
// listing, while the engine still runs.
using ListedEntrySink = std::function<void(const ListedEntry& entry, std::size_t position)>;

// The same, with the listing's sizes and times, for the archive tree; a true
// answer of `shouldCancel` stops the engine (see RunEngine). `onEntry` may
// be empty.
EngineResult ListArchiveEntries(const std::wstring& archive, const std::wstring& password,
                                std::vector<ListedEntry>& entries, const EngineCancelTest& shouldCancel = {},
                                const ListedEntrySink& onEntry = {});

// ListArchive; when it fails for a password, asks for one (once) and lists
// again. `password` (may be null) is read first and receives what the user
// enters, for the job's later runs. UI thread only (it may show the prompt).
bool ListWithPassword(const std::wstring& archive, std::vector<std::wstring>& entries, std::wstring* password);

// Whether an engine error text asks for a password.
bool NeedsPassword(const std::wstring& text);

// The name the password prompt shows for an archive: the path's last
// component, trailing separators ignored.
std::wstring DisplayNameOf(const std::wstring& path);

// Appends the engine's warning lines to `*warnings` (may be null), " · "
// before each one when the text is not empty.
void AppendWarningLines(std::wstring* warnings, const std::vector<std::string>& lines);

// Rename one entry / delete entries. Empty on success, else the text to show.
// Warnings of the run are appended to `*warnings` (may be null), " · "
// between them.
std::wstring RenameEntry(const std::wstring& archive, const std::wstring& password, const std::wstring& from,
                         const std::wstring& to, std::wstring* warnings);
std::wstring DeleteEntries(const std::wstring& archive, const std::wstring& password,
                           const std::vector<std::wstring>& entries, std::wstring* warnings);

}  // namespace qbzip
