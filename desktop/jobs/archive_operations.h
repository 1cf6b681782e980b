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
// password goes to the engine on its standard input. A true answer of
// `shouldCancel` stops the engine (see RunEngine).
EngineResult ListArchive(const std::wstring& archive, const std::wstring& password, std::vector<std::wstring>& entries,
                         const EngineCancelTest& shouldCancel = {});

// Sees each listed entry once it is appended, with its position in the
// listing, while the engine still runs.
using ListedEntrySink = std::function<void(const ListedEntry& entry, std::size_t position)>;

// The same, with the listing's sizes and times, for the archive tree; a true
// answer of `shouldCancel` stops the engine (see RunEngine). `onEntry` may
// be empty.
EngineResult ListArchiveEntries(const std::wstring& archive, const std::wstring& password,
                                std::vector<ListedEntry>& entries, const EngineCancelTest& shouldCancel = {},
                                const ListedEntrySink& onEntry = {});

// How the listing a job starts from ended: listed, failed (the caller says
// so), or cancelled by the user (the caller ends quietly).
enum class ListingEnd { kListed, kFailed, kCancelled };

// ListArchive under a progress window with Cancel; when it fails for a
// password, asks for one (once) and lists again. `password` (may be null) is
// read first and receives what the user enters, for the job's later runs. A
// cancelled prompt is a failure. UI thread only (it pumps the thread's
// messages and may show the prompt).
ListingEnd ListWithPassword(const std::wstring& archive, std::vector<std::wstring>& entries, std::wstring* password);

// With --no-ui nobody can answer the password prompt: says so on standard
// error and returns true, and the job ends as if the prompt was cancelled.
bool CannotAskForPassword(const std::wstring& archive);

// Whether an engine error text asks for a password.
bool NeedsPassword(const std::wstring& text);

// The name the password prompt shows for an archive: the path's last
// component, trailing separators ignored.
std::wstring DisplayNameOf(const std::wstring& path);

// Appends the engine's warning lines to `*warnings` (may be null), " · "
// before each one when the text is not empty.
void AppendWarningLines(std::wstring* warnings, const std::vector<std::string>& lines);

// What a caller watching a rewrite passes on to RunEngine: the engine's
// events and the cancel test (a cancel at any point leaves the archive as
// the run found it). Either may be empty.
struct RewriteWatch {
  EngineEventSink onEvent;
  EngineCancelTest shouldCancel;
};

// Rename one entry. Empty on success, else the text to show. Warnings of the
// run are appended to `*warnings` (may be null), " · " between them.
std::wstring RenameEntry(const std::wstring& archive, const std::wstring& password, const std::wstring& from,
                         const std::wstring& to, std::wstring* warnings, const RewriteWatch& watch = {});

// Overwrites the value of every "--password" in option position of an
// engine argument list (WipePromptText), for a list that is about to go.
void WipePasswordArguments(std::vector<std::wstring>& args);

// The engine run of a delete: "delete --in <archive>" (and the password),
// then "--only-stdin", with every entry on standard input, each ended by a
// NUL byte. A selection of any length is one run this way, which the engine
// checks as a whole (a hard link kept or removed with its target) and
// carries out completely or not at all. The password in `args` is wiped
// when the record goes; a copy wipes its own.
struct DeleteRun {
  std::vector<std::wstring> args;
  std::string input;  // UTF-8
  ~DeleteRun();
};

DeleteRun DeleteArguments(const std::wstring& archive, const std::wstring& password,
                          const std::vector<std::wstring>& entries);

// What a delete did. `error` is empty when every entry is gone; otherwise it
// is the text to show, and `deleted` says how many of the entries are gone
// all the same. The one run is a whole verified rewrite, so that is none of
// them; a caller may still be told of a part done (the operations table's
// slot allows it).
struct DeleteOutcome {
  std::wstring error;
  std::size_t deleted = 0;
};

// Deletes the entries (a folder with everything below it) in the one run of
// DeleteArguments. Warnings of the run are appended to `*warnings` (may be
// null) as RenameEntry does.
DeleteOutcome DeleteEntries(const std::wstring& archive, const std::wstring& password,
                            const std::vector<std::wstring>& entries, std::wstring* warnings,
                            const RewriteWatch& watch = {});

}  // namespace qbzip
