// Folders an extraction holds open while it writes into them. Every entry is
// made relative to the folder that holds it, reached component by component
// from the held destination, never by a whole path looked at once: another
// program that swaps a folder of the way for a link (or, on Windows, a
// junction) after it was looked at cannot lead a later entry outside the
// destination. A held folder that another program moves elsewhere may go on
// receiving entries; that is still inside what the run was given.
//
// Natively a folder is an O_DIRECTORY descriptor and everything is made
// with the *at calls; on Windows a handle, and everything is made with
// NtCreateFile relative to it (RootDirectory), links through
// FileLinkInformation, moves through FileRenameInformation. Names given to a
// held folder are single components ("a.txt", never "d/a.txt").
#pragma once

#include "engine/os/entry_output.h"
#include "engine/os/file_identity.h"
#include "engine/os/link_status.h"
#include "engine/os/os.h"

#include <cstdint>
#include <string>

namespace os {

// What OpenFolder found at a name.
enum class ChildKind {
  Folder,   // a plain folder, now held
  Missing,  // nothing stands there
  Link,     // a symbolic link, a name-surrogate reparse point (junction), or a
            // folder whose final path is not its parent's plus its name (Wine
            // shows a Unix link as a plain folder): never entered
  Other,    // a file, or anything else that is no folder
  Failed,   // could not be looked at (`error` says why)
};

class HeldFolder {
 public:
  HeldFolder() = default;
  HeldFolder(HeldFolder&& other) noexcept;
  HeldFolder& operator=(HeldFolder&& other) noexcept;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  ~HeldFolder();

  bool IsOpen() const { return handle_ != kNoHandle; }
  // The UTF-8 path the folder was reached by, for messages and the journal.
  const std::string& Path() const { return path_; }

  // Holds the existing folder at `path`, links on the way to it followed
  // (a destination reached through a link is the user's choice).
  bool Open(const std::string& path, ErrorCode& error);

  // Holds the folder `name` in this one, never through a link.
  ChildKind OpenFolder(const std::string& name, HeldFolder& child, ErrorCode& error) const;
  // Makes the folder `name` where nothing stands and holds it. Taken when
  // anything stands there (then nothing changed). Fault step "create".
  Made MakeFolder(const std::string& name, HeldFolder& child, ErrorCode& error) const;

  // What stands at `name`, a final link taken as itself.
  NoFollowKind KindOf(const std::string& name) const;
  // The identity of what stands at `name`, a final link taken as itself.
  bool IdentityOf(const std::string& name, FileIdentity& identity) const;
  // The identity of the held folder itself.
  bool Identity(FileIdentity& identity) const;

  // Creates the regular file `name` where nothing stands (a final link
  // counts as standing), for writing through `file`. Fault step "create".
  Made CreateFile(const std::string& name, EntryFile& file, ErrorCode& error) const;
  // Natively a regular file of no name yet in this folder (O_TMPFILE), for
  // writing through `file` and naming with NameUnnamedFile once complete: a
  // run that dies before leaves nothing at all. Failed where the system
  // makes none (on Windows, on a file system without it): the caller then
  // writes under a name of its own and moves it. Fault step "create".
  Made CreateUnnamedFile(EntryFile& file, ErrorCode& error) const;
  // Gives the unnamed `file` of this folder the name `name`, only while
  // nothing stands there (IsNameTaken of the error otherwise). Fault step
  // "move", as it stands for the move of a named file into its name.
  bool NameUnnamedFile(const EntryFile& file, const std::string& name, ErrorCode& error) const;
  // Opens the existing file `name` for writing only when it is the file of
  // identity `expected` (the run's own), never following a link, and
  // without emptying it before that check; then it is emptied. False with
  // `error` set when it cannot be opened; false with `mismatch` set when
  // another file stands there.
  bool OpenOwnFile(const std::string& name, const FileIdentity& expected, EntryFile& file, bool& mismatch,
                   ErrorCode& error) const;
  // Opens the existing file `name` (not following a link) only to make
  // further names of it, when it is the file of identity `expected`.
  bool OpenLinkSource(const std::string& name, const FileIdentity& expected, EntryFile& source, bool& mismatch,
                      ErrorCode& error) const;

  // A symbolic link `name` to `target` (the stored text, "/"-separated).
  // Fault step "create".
  Made MakeSymlink(const std::string& name, const std::string& target, LinkTo to, ErrorCode& error) const;
  // A further name `name` of the open file `source` (from CreateFile,
  // OpenOwnFile or OpenLinkSource), made from the handle, so it is that very
  // file whatever stands at the name it was opened by. Fault step "create".
  Made MakeHardLink(const EntryFile& source, const std::string& name, ErrorCode& error) const;
  // Natively a pipe or device file (MakesSpecialFiles()); `type` is the
  // stored S_IFIFO, S_IFCHR or S_IFBLK. Fault step "create".
  Made MakeSpecial(const std::string& name, std::uint32_t type, std::uint64_t device, ErrorCode& error) const;

  // Moves `from` in this folder to `to` in `into` only while nothing stands
  // at `to`, in one step (IsNameTaken of the error otherwise). Fault step
  // "move".
  bool MoveNoReplace(const std::string& from, const HeldFolder& into, const std::string& to, ErrorCode& error) const;
  // Removes the file or link `name` (never what a link points at; a
  // read-only mark cleared first) or, for a folder, only when it is empty.
  // True when nothing stands at `name` afterwards. Fault step "remove-own".
  bool Remove(const std::string& name) const;

  // Gives the link or special file `name` its stored permissions and times
  // (natively both, never following the link; on Windows links keep the
  // system's).
  void ApplyMeta(const std::string& name, const StoredMeta& meta, MetaOf kind) const;
  // Gives the held folder its stored permissions and times through its
  // handle.
  void ApplyOwnMeta(const StoredMeta& meta) const;
  // How the folder spells the existing name `name` on disk (a case twin or
  // a short 8.3 name given, the stored long name comes back); natively the
  // name itself. False when nothing stands there.
  bool SpellingOf(const std::string& name, std::string& spelled) const;

  // Writes the mark of the web of the file `name` (os::WriteZoneStream's
  // rules: natively only under its test hook).
  bool WriteZoneStream(const std::string& name, const std::string& bytes) const;

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  void Close();
  std::intptr_t handle_ = kNoHandle;
  std::string path_;
};

}  // namespace os
