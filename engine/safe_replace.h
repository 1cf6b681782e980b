// Putting a finished temporary archive in the place of the archive it
// replaces, so that the target's name always holds a complete archive.
#pragma once

#include <string>

// The backup name used for `target` by this process.
std::string BackupNameOf(const std::string& target);

// Replaces `target` with `temporary`. True when the temporary now has the
// target's name; false with `message` set, the original archive still at the
// target's name (or, only when even that fails, under the backup name that the
// message gives).
// The temporary first gets the target's protection (permission bits, or
// attributes and access rights): an edit never opens up a private archive.
// A target marked read-only by now (the run checked it when it began) is
// refused as EditableArchive refuses it: nothing replaced, no backup left.
bool SafeReplace(const std::string& temporary, const std::string& target, std::string& message);

// The refusal to edit a read-only archive, checked before anything is
// written: false with `message` set when `target` is marked read-only.
bool EditableArchive(const std::string& target, std::string& message);

// The refusal of an edit whose archive another program holds so that the
// final move would be refused (on Windows, open without delete sharing),
// checked before anything is written: false with `message` set, naming the
// system's reason. A holder that comes later is met by SafeReplace.
bool ReplaceableNow(const std::string& target, std::string& message);

// Gives a finished temporary the protection of the file it will replace, or
// that of any new file when there is none. False with `message` set.
bool GiveProtectionOf(const std::string& target, const std::string& temporary, std::string& message);
