// Extracting ALZ and EGG archives. Every file goes through a partial file
// next to its target and takes its place only once it decoded and proved;
// every path is checked to stay inside the destination before anything is
// made on the way to it; a failure takes back what the run wrote and puts
// back what --overwrite moved aside.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

#include "catalogue/translator.h"
#include "engine/entry_names.h"
#include "engine/events.h"
#include "engine/extract.h"
#include "engine/extract_target.h"
#include "engine/extract_undo.h"
#include "engine/held_way.h"
#include "engine/os/held_folder.h"
#include "engine/rollback.h"
#include "engine/os/entry_output.h"
#include "engine/os/file_identity.h"
#include "engine/os/link_status.h"
#include "engine/os/os.h"
#include "engine/paths.h"
#include "engine/readers/entry_decoders.h"
#include "engine/readers/native_ops.h"
#include "engine/run_guard.h"


// <windows.h> (behind <archive.h> on Windows) makes CreateFile a macro, which
// would rename HeldFolder::CreateFile here.
#undef CreateFile
namespace fs = std::filesystem;

namespace {

enum class Failure { UnsafePath, FolderFailed, LinkInPlace, OutsideDest, CreateFailed, WriteFailed, RenameFailed, NothingSelected };

std::string EggText(Failure failure, const std::string& shown) {
  const char* s = shown.c_str();
  switch (failure) {
    case Failure::UnsafePath:
      return FormatTranslatedUtf8("egg: 위험한 경로가 들어 있습니다: %s", s);
    case Failure::FolderFailed:
      return FormatTranslatedUtf8("egg: 폴더를 만들 수 없습니다: %s", s);
    case Failure::LinkInPlace:
      return FormatTranslatedUtf8("egg: 같은 자리에 «바로 가기»가 있습니다(따라가지 않습니다): %s", s);
    case Failure::OutsideDest:
      return FormatTranslatedUtf8("egg: 푸는 폴더 밖을 가리키는 자리입니다(«바로 가기»일 수 있습니다): %s", s);
    case Failure::CreateFailed:
      return FormatTranslatedUtf8("egg: 파일을 만들 수 없습니다: %s", s);
    case Failure::WriteFailed:
      return FormatTranslatedUtf8("egg: 디스크에 다 쓰지 못했습니다: %s", s);
    case Failure::RenameFailed:
      return FormatTranslatedUtf8("egg: 파일을 제자리에 두지 못했습니다: %s", s);
    case Failure::NothingSelected:
      return TranslateUtf8("egg: 풀 항목이 없습니다.");
  }
  return {};
}

std::string AlzText(Failure failure, const std::string& shown) {
  const char* s = shown.c_str();
  switch (failure) {
    case Failure::UnsafePath:
      return FormatTranslatedUtf8("alz: 위험한 경로가 들어 있습니다: %s", s);
    case Failure::FolderFailed:
      return FormatTranslatedUtf8("alz: 폴더를 만들 수 없습니다: %s", s);
    case Failure::LinkInPlace:
      return FormatTranslatedUtf8("alz: 같은 자리에 «바로 가기»가 있습니다(따라가지 않습니다): %s", s);
    case Failure::OutsideDest:
      return FormatTranslatedUtf8("alz: 푸는 폴더 밖을 가리키는 자리입니다(«바로 가기»일 수 있습니다): %s", s);
    case Failure::CreateFailed:
      return FormatTranslatedUtf8("alz: 파일을 만들 수 없습니다: %s", s);
    case Failure::WriteFailed:
      return FormatTranslatedUtf8("alz: 디스크에 다 쓰지 못했습니다: %s", s);
    case Failure::RenameFailed:
      return FormatTranslatedUtf8("alz: 파일을 제자리에 두지 못했습니다: %s", s);
    case Failure::NothingSelected:
      return TranslateUtf8("alz: 풀 항목이 없습니다.");
  }
  return {};
}

// One directory entry as extraction sees it, whatever the format.
struct NativeEntry {
  std::string name;  // as listed (UTF-8)
  bool folder = false;
  std::uint64_t size = 0;
};

using DecodeInto = std::function<bool(std::size_t index, const DataSink& sink, std::string& message)>;
using TextOf = std::string (*)(Failure, const std::string&);

// Writes the pieces into the partial file; a failed write (a full disk)
// clears `ok` and stops decoding.
struct FileSink {
  os::EntryFile* file = nullptr;
  bool ok = true;
  os::ErrorCode error = 0;  // of the failed write
  bool Write(const unsigned char* bytes, std::size_t count) {
    if (os::FaultHit("part-write")) {
      ok = false;
      error = os::InjectedErrorCode("write");  // the disk is full
      return false;
    }
    if (!file->Write(bytes, count, error)) {
      ok = false;
      return false;
    }
    return true;
  }
};

bool HasUnsafeComponent(const std::string& rel) {
  if (rel.empty() || rel.find(':') != std::string::npos) return true;
  std::size_t from = 0;
  for (;;) {
    std::size_t slash = rel.find('/', from);
    std::string part = rel.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (part == "." || part == "..") return true;
    if (slash == std::string::npos) return false;
    from = slash + 1;
  }
}

// How many taken names are passed over before the run gives up.
constexpr int kNameTries = 100;

// The components of an entry's disk name ("a/b/c.txt").
std::vector<std::string> PartsOf(const std::string& disk) { return SplitBelow(disk); }

class NativeExtraction {
 public:
  NativeExtraction(const Request& request, TextOf text) : request_(request), text_(text) {}

  // An exception that escapes (memory running out) takes back what was
  // written like any other failure.
  int Run(const std::vector<NativeEntry>& entries, const DecodeInto& decode) {
    return RunCatchingFailures([&] { return RunEntries(entries, decode); },
                               [this] {
                                 way_ = HeldWay();
                                 RollbackExtract(undo_);
                               });
  }

 private:
  int RunEntries(const std::vector<NativeEntry>& entries, const DecodeInto& decode) {
    // The journal is the run's first file, in the destination (made first
    // where it is missing), before any entry is looked at.
    if (!MakeDestination(PathFromUtf8(request_.Dest)) || !undo_.journal.Open(request_.Dest)) {
      return Fail(undo_.journal.Failed() ? JournalFailure(undo_) : text_(Failure::FolderFailed, request_.Dest));
    }
    // The destination is held once; every entry is reached from it.
    os::ErrorCode error = 0;
    if (!way_.Open(request_.Dest, error)) return Fail(text_(Failure::FolderFailed, request_.Dest));
    std::int32_t selected = 0;
    const std::int32_t n = static_cast<std::int32_t>(entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
      const NativeEntry& entry = entries[index];
      std::string name = entry.name;
      if (!request_.Only.empty() &&
          std::find(request_.Only.begin(), request_.Only.end(), name) == request_.Only.end()) {
        continue;
      }
      if (!request_.StripRoot.empty()) {
        const std::string& root = request_.StripRoot;
        std::string key = NormalizeEntryName(name);
        if (key == root) continue;
        if (key.size() > root.size() && key.compare(0, root.size(), root) == 0 && key[root.size()] == '/') {
          name = key.substr(root.size() + 1);
        } else {
          name = key;
        }
        if (name.empty()) continue;
      }
      ++selected;
      std::string rel = NormalizeEntryName(name);
      if (HasUnsafeComponent(rel)) return Fail(text_(Failure::UnsafePath, name));
      // On Windows a device name or a trailing dot or space becomes a name
      // the disk can hold, the same way the archive-library path names it.
      const std::string disk = DiskEntryName(rel);
      if (entry.folder) {
        if (!ExtractFolder(disk, rel)) return Fail(message_);
        continue;
      }
      if (!ExtractFile(index, entry, disk, rel, selected, n, decode)) return Fail(message_);
    }
    if (selected == 0) return Fail(text_(Failure::NothingSelected, {}));
    // The done line comes before the journal goes.
    FinishExtract(undo_);
    const int done = EmitDone();
    RemoveFinishedJournal(undo_);
    return done;
  }

  int Fail(const std::string& message) {
    // A change the journal could not take was never made; that is the reason.
    const std::string text = undo_.journal.Failed() ? JournalFailure(undo_) : message;
    // The rollback reaches everything again itself; on Windows a folder the
    // run still holds could not be removed.
    way_ = HeldWay();
    const std::string left = RollbackExtract(undo_);
    return EmitError(left.empty() ? text : text + " " + left);
  }

  bool Refuse(Failure failure, const std::string& shown) {
    message_ = text_(failure, shown);
    return false;
  }

  // The destination and its missing parents (the user's choice, links on
  // the way followed), each noted before it is made.
  bool MakeDestination(const fs::path& folder) {
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
      if (os::KindOfPath(PathToUtf8(at)) != os::PathKind::Missing) break;
      missing.push_back(at);
      if (at.parent_path() == at) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (!MakeNotedFolder(undo_, PathToUtf8(*it))) return false;
    }
    return os::KindOfPath(PathToUtf8(folder)) == os::PathKind::Folder;
  }

  // Holds the folders `parts[0..count)` below the destination, each reached
  // or made relative to the held one above it and noted before it is made:
  // a link (or a file) on the way is never gone through, whenever it took a
  // folder's place. `shown` names the entry in a refusal.
  bool HoldFolders(const std::vector<std::string>& parts, std::size_t count, const std::string& shown) {
    os::ErrorCode error = 0;
    switch (way_.Reach(parts, count, error)) {
      case os::ChildKind::Folder:
        return true;
      case os::ChildKind::Missing:
        break;
      case os::ChildKind::Link:
        return Refuse(Failure::OutsideDest, shown);
      case os::ChildKind::Other:
      case os::ChildKind::Failed:
        return Refuse(Failure::FolderFailed, shown);
    }
    std::string path = request_.Dest;
    for (std::size_t k = 0; k < way_.Depth(); ++k) path += "/" + parts[k];
    while (way_.Depth() < count) {
      const std::string& name = parts[way_.Depth()];
      path += "/" + name;
      if (!NoteCreated(undo_, path, true)) return false;
      os::HeldFolder child;
      const os::Made made = way_.Innermost().MakeFolder(name, child, error);
      if (made != os::Made::Made) {
        ForgetLastChange(undo_);  // not the run's
        const os::ChildKind kind = made == os::Made::Taken ? way_.Innermost().OpenFolder(name, child, error)
                                                           : os::ChildKind::Failed;
        if (kind == os::ChildKind::Link) return Refuse(Failure::OutsideDest, shown);
        if (kind != os::ChildKind::Folder) return Refuse(Failure::FolderFailed, shown);
      }
      way_.Push(name, std::move(child), 0);
    }
    return true;
  }

  bool ExtractFolder(const std::string& disk, const std::string& rel) {
    (void)rel;
    const std::vector<std::string> parts = PartsOf(disk);
    return HoldFolders(parts, parts.size(), request_.Dest + "/" + disk);
  }

  bool ExtractFile(std::size_t index, const NativeEntry& entry, const std::string& disk, const std::string& rel,
                   std::int32_t i, std::int32_t n, const DecodeInto& decode) {
    const std::vector<std::string> parts = PartsOf(disk);
    if (parts.empty()) return Refuse(Failure::UnsafePath, rel);
    const std::string named = request_.Dest + "/" + disk;
    if (!HoldFolders(parts, parts.size() - 1, named)) return false;
    const os::HeldFolder& folder = way_.Innermost();
    const std::string folder_path = named.substr(0, named.size() - parts.back().size() - 1);
    // A file this run wrote for an entry stored under another name, or the
    // run's journal, is no file to overwrite: this entry gets a free name
    // beside it. Every look is through the held folder, links not followed.
    os::FileIdentity there;
    const bool identified = folder.IdentityOf(parts.back(), there);
    const bool overwrite = request_.Overwrite && !(identified && written_.HeldForAnotherName(there, entry.name)) &&
                           !(identified && undo_.journal.Is(there));
    int from = 2;
    std::string leaf = parts.back();
    if (!overwrite && folder.KindOf(leaf) != os::NoFollowKind::Missing) leaf = NextFreeName(folder, parts.back(), from);
    if (leaf.empty()) {
      message_ = FormatTranslatedUtf8("같은 이름이 너무 많아 비켜쓸 자리가 없습니다: %s", rel.c_str());
      return false;
    }
    std::string target = folder_path + "/" + leaf;
    // Test seam: the entry's folder stands and its name is judged.
    (void)os::FaultHit("entry-folders");
    if (folder.KindOf(leaf) == os::NoFollowKind::Link) return Refuse(Failure::LinkInPlace, target);
    // Only a file the run was asked to overwrite is moved aside: without
    // that, the name was judged free, and a file standing there now is
    // another program's, kept by the move below.
    const bool existed = overwrite && folder.KindOf(leaf) != os::NoFollowKind::Missing;

    // The part file is a name of the run's own, made only where nothing
    // stands.
    os::EntryFile file;
    std::string part, part_path;
    for (int tries = 1;; ++tries) {
      part = parts.back() + ".qb-part-" + std::to_string(os::ProcessId()) + "-" + std::to_string(++parts_made_);
      part_path = folder_path + "/" + part;
      if (!NoteCreated(undo_, part_path, false)) return false;
      os::ErrorCode error = 0;
      const os::Made made = folder.CreateFile(part, file, error);
      if (made == os::Made::Made) break;
      ForgetLastChange(undo_);  // what stands there is not the run's
      if (made == os::Made::Failed || tries >= kNameTries) return Refuse(Failure::CreateFailed, target);
    }
    const std::size_t partRecord = undo_.changes.size() - 1;
    // The partial file becomes the target by a move, which keeps what it is
    // known by.
    os::FileIdentity identity;
    const bool identity_known = file.Identity(identity);
    if (identity_known) NotePartMade(undo_, part_path, identity);
    EmitProgress("extract", i, n, target, static_cast<std::int64_t>(entry.size));

    FileSink sink{&file};
    std::string decodeMessage;
    bool decoded = decode(index, [&](const unsigned char* p, std::size_t c) { return sink.Write(p, c); },
                          decodeMessage);
    file.Abandon();
    if (!decoded) {
      message_ = decodeMessage;
      return false;
    }
    if (!sink.ok) {
      if (os::IsDiskFull(sink.error)) {
        message_ = DiskFullMessage(target);
        return false;
      }
      return Refuse(Failure::WriteFailed, target);
    }
    // With --overwrite the old file is moved aside, not lost: a later
    // failure of the run puts it back, success deletes the backup.
    if (existed) {
      std::string spelling = way_.Spelling();
      std::string spelled;
      if (!folder.SpellingOf(leaf, spelled)) spelled = leaf;
      spelling += spelling.empty() ? spelled : "/" + spelled;
      const MoveAsideResult moved = MoveAsideIn(undo_, folder, leaf, target, spelling, i);
      if (moved == MoveAsideResult::JournalFailed) return false;
      if (moved == MoveAsideResult::Failed) {
        message_ = FormatTranslatedUtf8("덮어쓸 파일을 안전하게 비켜 두지 못했습니다: %s", target.c_str());
        return false;
      }
    }
    // Complete: the part's identity and stamp (read once it is closed, as
    // the system may set its time then), then its final name with them.
    const os::FileStamp stamp = StampOfName(folder, part, identity);
    if (identity_known && !NoteMade(undo_, part_path, identity, stamp)) return false;
    // The complete file takes the name only where nothing stands: a file
    // that took the name since it was judged free (or since the old one was
    // moved aside) is someone else's, and the entry gets the next free name.
    for (int tries = 1;; ++tries) {
      if (!NoteCreated(undo_, target, false)) return false;
      if (identity_known && !NoteMade(undo_, target, identity, stamp)) return false;
      os::ErrorCode error = 0;
      if (folder.MoveNoReplace(part, folder, leaf, error)) break;
      ForgetLastChange(undo_);
      if (!os::IsNameTaken(error) || tries >= kNameTries) return Refuse(Failure::RenameFailed, target);
      leaf = NextFreeName(folder, parts.back(), from);
      if (leaf.empty()) {
        message_ = FormatTranslatedUtf8("같은 이름이 너무 많아 비켜쓸 자리가 없습니다: %s", rel.c_str());
        return false;
      }
      target = folder_path + "/" + leaf;
    }
    if (identity_known && request_.Overwrite) written_.Note(identity, entry.name);
    if (!SavedZoneIdentifier.empty()) folder.WriteZoneStream(leaf, SavedZoneIdentifier);
    // The partial file now is the target: a new file of this run, noted
    // before the move.
    undo_.changes.erase(undo_.changes.begin() + static_cast<std::ptrdiff_t>(partRecord));
    return true;
  }

  const Request& request_;
  TextOf text_;
  ExtractUndoLog undo_;
  WrittenFiles written_;
  HeldWay way_;  // from the destination to the entry's folder
  std::int64_t parts_made_ = 0;
  std::string message_;
};

}  // namespace

int Request::ExtractEgg() {
  egg::VolSource source;
  std::vector<egg::Entry> entries;
  std::string message;
  if (!OpenEggSet(*this, source, entries, message)) return EmitError(message);
  std::vector<NativeEntry> listed;
  for (const egg::Entry& e : entries) listed.push_back({egg::NameToUtf8(e), e.folder, e.size});
  NativeExtraction run(*this, EggText);
  return run.Run(listed, [&](std::size_t index, const DataSink& sink, std::string& text) {
    return egg::DecodeEntry(source, entries[index], sink, text);
  });
}

int Request::ExtractAlz() {
  alz::PartSource source;
  std::vector<alz::Entry> entries;
  std::string message;
  if (!OpenAlzSet(*this, source, entries, message)) return EmitError(message);
  std::vector<NativeEntry> listed;
  for (const alz::Entry& e : entries) listed.push_back({alz::NameToUtf8(e), e.folder, e.size});
  NativeExtraction run(*this, AlzText);
  return run.Run(listed, [&](std::size_t index, const DataSink& sink, std::string& text) {
    return alz::DecodeEntry(source, entries[index], sink, text);
  });
}
