// Taking back what an engine run of ours made in a folder, asked and done
// without following links: a link met on the way is never walked through,
// and a link that is itself the thing to remove goes as a link (Win32 on
// Windows, POSIX on the native build).
#pragma once

#include <cstdint>
#include <string>

namespace qbzip {

enum class OwnPathKind { Missing, File, Folder, Link };

// Which file stands at a path, as the engine's journal records it
// (engine/os/file_identity.h takes it the same way): the volume's serial
// number, the file id and the creation and last-write times (FILETIME) on
// Windows; the device, the inode, the birth time in nanoseconds (0 where
// the file system keeps none) and 0 natively. The times tell a later file
// from the run's where the system hands its index out again (Wine on ext4,
// FAT and exFAT volumes number files by their place in the folder).
struct OwnFileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::uint64_t created = 0;
  std::uint64_t written = 0;
  bool operator==(const OwnFileIdentity& other) const {
    return volume == other.volume && file == other.file && created == other.created && written == other.written;
  }
};
// The identity of what stands at `path` itself; false when nothing can be
// read there.
bool OwnFileIdentityOf(const std::wstring& path, OwnFileIdentity& identity);

// What stands at `path` itself (a link is a link, whatever it points at; a
// path that cannot be examined counts as missing).
OwnPathKind OwnPathKindOf(const std::wstring& path);

// Removes a file or a link, clearing a read-only mark first.
void RemoveOwnFile(const std::wstring& path);
// Removes a folder (not a link) when nothing is in it.
void RemoveOwnEmptyFolder(const std::wstring& path);
// Moves the file `from` to `to` only while nothing stands at `to`, in one
// step that never replaces; false when the name is taken or the move
// failed (`from` then stays where it is).
bool MoveOwnFileBack(const std::wstring& from, const std::wstring& to);

}  // namespace qbzip
