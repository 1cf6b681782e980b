// Where an extracted entry goes on disk, decided before anything is written.
//
// The engine looks first and only writes where nothing of the user's can be
// lost: a free name, a folder that is merged, or (under --overwrite) a file
// that has been moved aside first. The names are judged here; everything is
// then made only where nothing stands (engine/os/entry_output.h), so a name
// taken meanwhile is found at the moment of writing.
#pragma once

#include "engine/extract_journal.h"
#include "engine/extract_undo.h"
#include "engine/held_way.h"
#include "engine/os/file_identity.h"
#include "engine/os/link_status.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The folders below the destination that the run has met, one node per
// folder, keyed by its parent's node and its own name. A deep name thus costs
// memory in proportion to its length; a set of whole paths would hold every
// prefix of it (a square of its depth).
class FolderTree {
 public:
  using Node = std::uint32_t;
  static constexpr Node kDestination = 0;
  static constexpr Node kNone = 0xFFFFFFFFu;

  FolderTree() : flags_(1, 0) {}
  Node Find(Node parent, std::string_view name) const;
  Node Add(Node parent, std::string_view name);  // the existing node when there is one
  bool Seen(Node node) const { return node != kNone && (flags_[node] & kSeen); }     // known to be a folder
  bool OfRun(Node node) const { return node != kNone && (flags_[node] & kOfRun); }  // made by this run
  void MarkSeen(Node node) { flags_[node] |= kSeen; }
  void MarkOfRun(Node node) { flags_[node] |= kSeen | kOfRun; }

 private:
  static constexpr std::uint8_t kSeen = 1, kOfRun = 2;
  static std::string Key(Node parent, std::string_view name);
  std::unordered_map<std::string, Node> children_;
  std::vector<std::uint8_t> flags_;
};

// Under --overwrite, the files a run wrote, each with the stored name of the
// entry that wrote it, by the file's identity: whatever name leads to one of
// them (a case twin or a short 8.3 name on Windows, two names the disk rules
// make one, a stripped root) is that file. Only what was there before the
// run is replaced: an entry of another stored name that lands on one of them
// gets a free name instead.
class WrittenFiles {
 public:
  // One file may be written under several stored names (a hard link adds
  // its own to its target's).
  void Note(const os::FileIdentity& file, const std::string& stored_name);
  // Whether the file `file` (or the one `path` leads to) is one this run
  // wrote, and for no entry stored under `stored_name`. A later copy under
  // the very same name (a tar updated by appending) replaces the earlier
  // one, whether or not a link shares its file.
  bool HeldForAnotherName(const os::FileIdentity& file, const std::string& stored_name) const;
  bool HeldForAnotherName(const std::string& path, const std::string& stored_name) const;
  bool Empty() const { return stored_names_.empty(); }

 private:
  std::unordered_map<os::FileIdentity, std::vector<std::string>, os::FileIdentityHash> stored_names_;
};

// One run's view of the destination. Folders met on the way are remembered,
// so an archive of many files in few folders costs one look per folder.
struct ExtractPlace {
  std::string dest;  // the destination, without trailing separators
  bool overwrite = false;
  bool dest_checked = false;
  std::vector<std::string> dest_missing;  // the destination's own missing folders
  FolderTree folders;
  // The folders held from the destination to the current entry's folder;
  // every look and every make below the destination goes through them.
  HeldWay way;
  os::NameLimits limits;  // of the destination's volume
  WrittenFiles written;  // under --overwrite
  // The run's journal: no entry is written over it, under --overwrite
  // either, whatever name leads to it.
  const ExtractJournal* journal = nullptr;
};

ExtractPlace MakeExtractPlace(const std::string& utf8_dest, bool overwrite);

// Looks at the destination and the folders above it before the first entry:
// the translated refusal when a file stands where one of them must be made,
// else empty, with the missing ones in `dest_missing`.
std::string PrepareExtractDestination(ExtractPlace& place);
// Tells the place of the run's journal, once the destination's missing
// folders are made and the journal with them.
void NoteExtractJournal(ExtractPlace& place, const ExtractJournal& journal);

struct TargetDecision {
  enum class Kind {
    Write,       // write the entry at `path`
    KeepFolder,  // a folder entry over a folder the user already had: merge into it, leave it as it is
    Skip,        // the entry names the destination itself
    Refuse,      // end the run with `message`
  };
  Kind kind = Kind::Write;
  std::string name;  // the target name relative to the destination
  std::string asked_name;  // the name the entry asked for, before any free name was taken
  std::string path;  // the destination, "/" and the name
  // Write: the path holds an existing file or link that --overwrite replaces;
  // it must be moved aside before the header is written.
  bool replaces_existing = false;
  // Write: nothing existed at `path` before this entry (for a file without
  // --overwrite, whose name is first looked at when it is named, only once
  // a free name beside a taken one was chosen).
  bool target_missing = false;
  // Write: the entry names "..", which is refused; nothing was looked at on
  // disk for it.
  bool unchecked = false;
  // Write: folders to be made on the way, outermost first:
  // the destination's own, then those of the entry, each given by where it
  // ends in `path` (a list of whole paths would grow with the square of the
  // depth).
  std::vector<std::string> dest_folders;
  std::vector<std::size_t> folder_ends;
  // Of those folders on the way, how many outermost ones were found standing
  // when they were to be made: someone else's, merged into as the user's.
  std::size_t folders_found = 0;
  // Where the search for a free name beside a taken one goes on: a name the
  // system refused as taken counts as taken even when nothing shows there.
  int free_from = 2;
  std::string message;  // Refuse: the translated error text
  std::string stored_name;  // Write under --overwrite: the entry's name in the archive

  // The name's components.
  std::vector<std::string> parts;
};

// The folders to be made for a decision, as whole paths.
std::vector<std::string> NewFolders(const TargetDecision& decision);

// Decides the target of an entry named `name` (after selection and root
// stripping) and stored in the archive as `stored_name`. Looks at the disk
// but changes nothing. A target longer than the system takes, or with a name
// longer than its volume takes, is refused before anything is looked up for
// it: it is never written under a cut name. Without --overwrite a file's
// own name is left to its naming, which never replaces (see
// BesideTakenName).
TargetDecision DecideTarget(ExtractPlace& place, const std::string& name, bool is_folder,
                            const std::string& stored_name);
// An entry whose name was not changed by root stripping.
inline TargetDecision DecideTarget(ExtractPlace& place, const std::string& name, bool is_folder) {
  return DecideTarget(place, name, is_folder, name);
}

// The entry of `taken`, whose name was found taken when it was to be made,
// under the next free name beside it in its held folder (the innermost of
// the way), looked at without following links; a refusal when there is
// none within the bound.
TargetDecision BesideTakenName(const ExtractPlace& place, const TargetDecision& taken, const std::string& name);

// Makes and notes the folders a decision needs on its way, each relative to
// the held one above it, and holds them: afterwards the way's innermost
// folder is the entry's. LinkFound: a link (or reparse point) stands where a
// folder is made; Failed: `failed_at` could not be made (`error`).
enum class WayResult { Made, Failed, LinkFound, JournalFailed };
WayResult MakeWayFolders(ExtractPlace& place, ExtractUndoLog& log, TargetDecision& decision, std::string& failed_at,
                         os::ErrorCode& error);

// The translated refusal of a link on the way, as DecideTarget gives it.
std::string LinkInTheWayMessage(const std::string& path);

// Tells the place that a decided entry was made.
void NoteTargetWritten(ExtractPlace& place, const TargetDecision& decision, bool is_folder);
