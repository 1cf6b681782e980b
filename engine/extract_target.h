// Where an extracted entry goes on disk, decided before anything is written.
//
// The disk writer replaces whatever stands in its way: a folder entry, or a
// folder it makes on the way to an entry, deletes a file of that name; a
// link of that name is removed; a file entry over a folder empties it. The
// engine therefore looks first and only lets the writer loose on a path where
// nothing of the user's can be lost: a free name, a folder that is merged, or
// (under --overwrite) a file that has been moved aside first.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

// One run's view of the destination. Folders met on the way are remembered,
// so an archive of many files in few folders costs one look per folder.
struct ExtractPlace {
  std::string dest;  // the destination, without trailing separators
  bool overwrite = false;
  bool dest_checked = false;
  std::vector<std::string> dest_missing;               // the destination's own missing folders
  std::unordered_set<std::string> folders_seen;        // known to exist as folders
  std::unordered_set<std::string> folders_of_run;      // made by this run
};

ExtractPlace MakeExtractPlace(const std::string& utf8_dest, bool overwrite);

struct TargetDecision {
  enum class Kind {
    Write,       // write the entry at `path`
    KeepFolder,  // a folder entry over a folder the user already had: merge into it, leave it as it is
    Skip,        // the entry names the destination itself
    Refuse,      // end the run with `message`
  };
  Kind kind = Kind::Write;
  std::string name;  // the target name relative to the destination
  std::string path;  // the destination, "/" and the name
  // Write: the path holds an existing file or link that --overwrite replaces;
  // it must be moved aside before the header is written.
  bool replaces_existing = false;
  // Write: nothing existed at `path` before this entry.
  bool target_missing = false;
  // Write: the entry names "..", which the disk writer refuses; nothing was
  // looked at on disk for it.
  bool unchecked = false;
  // Write: folders the disk writer will create on the way, outermost first.
  std::vector<std::string> new_folders;
  std::string message;  // Refuse: the translated error text
};

// Decides the target of an entry named `name` (after selection and root
// stripping). Looks at the disk but changes nothing.
TargetDecision DecideTarget(ExtractPlace& place, const std::string& name, bool is_folder);

// Tells the place that the writer accepted the header of a decided entry.
void NoteTargetWritten(ExtractPlace& place, const TargetDecision& decision, bool is_folder);
