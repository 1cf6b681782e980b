// What an extraction makes on disk for its entries: files, folders, links
// and (natively) special files. Each is made only where nothing stands, by
// a call that fails when the name is taken, so the run always knows what it
// made from what it found, and never writes into, over or through something
// that appeared under a name after the name was judged free.
#pragma once

#include "engine/os/file_identity.h"
#include "engine/os/os.h"
#include "engine/os/stored_meta.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

// How a create ended. Taken: something stands at the name; nothing changed.
enum class Made { Made, Taken, Failed };

class HeldFolder;

// A file's creation and last-write times as StampOfHandle reads them.
struct FileStamp {
  std::uint64_t created = 0;
  std::uint64_t written = 0;
};

// The creation and last-write times of an open file (100 ns units since
// 1601 on Windows); natively the birth time in nanoseconds (0 where the file
// system keeps none) and 0. Read once the run has set the file's stored
// times, they tell the run's file from a later one that got the same file
// index (FAT and exFAT number files by their place in the folder).
bool StampOfHandle(std::intptr_t handle, std::uint64_t& created, std::uint64_t& written);

// A regular file of the run, written through its own handle.
class EntryFile {
 public:
  EntryFile() = default;
  EntryFile(const EntryFile&) = delete;
  EntryFile& operator=(const EntryFile&) = delete;
  ~EntryFile();

  // Made and opened by a held folder (CreateFile, OpenOwnFile,
  // OpenLinkSource).
  bool Write(const void* data, std::size_t size, ErrorCode& error);
  // The identity of the open file.
  bool Identity(FileIdentity& identity) const;
  // Grows the file with zeros to `size` when it is shorter (a size below 0
  // leaves it), gives it the stored permissions and times and closes it.
  // `stamp`, when given, gets the file's stamp (StampOfHandle) once its
  // times are set, before it is closed; natively, where the stamp is the
  // birth time that the file's identity holds already and that no time set
  // changes, it is left as the caller has it from that identity.
  bool Finish(std::int64_t size, const StoredMeta& meta, ErrorCode& error, FileStamp* stamp = nullptr);
  // Closes the file as it is, so that a failed run can remove it (Windows
  // removes no file that is open).
  void Abandon();
  bool IsOpen() const { return handle_ != kNoHandle; }
  // The open handle (a HANDLE on Windows, a descriptor natively), for
  // StampOfHandle and links made from it.
  std::intptr_t Handle() const { return handle_; }

 private:
  friend class HeldFolder;  // creates and opens entry files relative to a held folder
  void Hold(std::intptr_t handle, const std::string& path);

  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
  std::string path_;
  std::int64_t written_ = 0;
};

// How a symbolic link is made (HeldFolder::MakeSymlink). On Windows a link
// to a folder is made as such: Folder says so, else the target's text
// decides (one ending in a separator, "." or "..").
enum class LinkTo { File, Folder, AsTheTextSays };

// Natively named pipes and device files are made as such; on Windows, which
// has none, they are written as plain files.
bool MakesSpecialFiles();

// What HeldFolder::ApplyMeta gives its stored permissions and times.
enum class MetaOf { Folder, Link, Special };

}  // namespace os
