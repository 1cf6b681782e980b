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
#include "engine/os/entry_output.h"
#include "engine/os/file_identity.h"
#include "engine/os/link_status.h"
#include "engine/os/os.h"
#include "engine/paths.h"
#include "engine/readers/entry_decoders.h"
#include "engine/readers/native_ops.h"
#include "engine/run_guard.h"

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

// Writes the pieces into the partial file; a short write (a full disk)
// clears `ok` and stops decoding.
struct FileSink {
  std::FILE* file = nullptr;
  bool ok = true;
  int error = 0;  // errno of the failed write
  bool Write(const unsigned char* bytes, std::size_t count) {
    if (os::FaultHit("part-write")) {
      ok = false;
      error = ENOSPC;
      return false;
    }
    if (std::fwrite(bytes, 1, count, file) < count) {
      ok = false;
      error = errno;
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

bool IsLinkInPlace(const std::string& path) { return os::KindOfPathNoFollow(path) == os::NoFollowKind::Link; }

// Makes a folder with its missing parents, noting each one before it is
// made so that a failed run, or one that dies, takes them back.
bool MakeFolders(const fs::path& folder, ExtractUndoLog& undo) {
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    if (os::KindOfPath(PathToUtf8(at)) != os::PathKind::Missing) break;
    missing.push_back(at);
    if (at.parent_path() == at) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!MakeNotedFolder(undo, PathToUtf8(*it))) return false;
  }
  return os::KindOfPath(PathToUtf8(folder)) == os::PathKind::Folder;
}

class NativeExtraction {
 public:
  NativeExtraction(const Request& request, TextOf text) : request_(request), text_(text) {}

  // An exception that escapes (memory running out) takes back what was
  // written like any other failure.
  int Run(const std::vector<NativeEntry>& entries, const DecodeInto& decode) {
    return RunCatchingFailures([&] { return RunEntries(entries, decode); }, [this] { RollbackExtract(undo_); });
  }

 private:
  int RunEntries(const std::vector<NativeEntry>& entries, const DecodeInto& decode) {
    // The journal is the run's first file, in the destination (made first
    // where it is missing), before any entry is looked at.
    if (!MakeFolders(PathFromUtf8(request_.Dest), undo_) || !undo_.journal.Open(request_.Dest)) {
      return Fail(undo_.journal.Failed() ? JournalFailure(undo_) : text_(Failure::FolderFailed, request_.Dest));
    }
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
    const std::string left = RollbackExtract(undo_);
    return EmitError(left.empty() ? text : text + " " + left);
  }

  bool Refuse(Failure failure, const std::string& shown) {
    message_ = text_(failure, shown);
    return false;
  }

  // Containment is checked before anything is made: a folder entry that
  // leads through a link out of the destination must not leave folders
  // behind out there.
  bool ExtractFolder(const std::string& disk, const std::string& rel) {
    const std::string folder = request_.Dest + "/" + disk;
    const fs::path path = PathFromUtf8(folder);
    if (!IsWithinFolder(request_.Dest, path)) return Refuse(Failure::OutsideDest, folder);
    if (!MakeFolders(path, undo_)) return Refuse(Failure::FolderFailed, rel);
    return true;
  }

  bool ExtractFile(std::size_t index, const NativeEntry& entry, const std::string& disk, const std::string& rel,
                   std::int32_t i, std::int32_t n, const DecodeInto& decode) {
    // A file this run wrote for an entry stored under another name, or the
    // run's journal, is no file to overwrite: this entry gets a free name
    // beside it.
    const std::string named = request_.Dest + "/" + disk;
    const bool overwrite = request_.Overwrite && !written_.HeldForAnotherName(named, entry.name) &&
                           !undo_.journal.IsAt(named);
    std::string leaf = overwrite ? disk : FreeTargetName(request_.Dest, disk);
    if (leaf.empty()) {
      message_ = FormatTranslatedUtf8("같은 이름이 너무 많아 비켜쓸 자리가 없습니다: %s", rel.c_str());
      return false;
    }
    std::string target = request_.Dest + "/" + leaf;
    const fs::path parent = PathFromUtf8(target).parent_path();
    if (!IsWithinFolder(request_.Dest, parent)) return Refuse(Failure::OutsideDest, target);
    if (!MakeFolders(parent, undo_)) return Refuse(Failure::FolderFailed, target);
    // Test seam: the entry's folder stands and its name is judged.
    (void)os::FaultHit("entry-folders");
    if (IsLinkInPlace(target)) return Refuse(Failure::LinkInPlace, target);
    if (!IsWithinFolder(request_.Dest, parent)) return Refuse(Failure::OutsideDest, target);
    // Only a file the run was asked to overwrite is moved aside: without
    // that, the name was judged free, and a file standing there now is
    // another program's, kept by the move below.
    const bool existed = overwrite && PathExists(target);
    const std::string part = PartFileName(target);
    if (IsLinkInPlace(part)) return Refuse(Failure::LinkInPlace, target);

    if (!NoteCreated(undo_, part, false)) return false;
    FileHandle file = CreateNewFile(part);
    if (!file) {
      ForgetLastChange(undo_);  // the name was not free: what stands there is not the run's
      return Refuse(Failure::CreateFailed, target);
    }
    const std::size_t partRecord = undo_.changes.size() - 1;
    // The partial file becomes the target by a move, which keeps what it is
    // known by.
    os::FileIdentity identity;
    const bool identity_known = os::IdentityOfPath(part, identity);
    if (identity_known && !NoteMade(undo_, part, identity, StampFromIdentity(identity))) return false;
    EmitProgress("extract", i, n, target, static_cast<std::int64_t>(entry.size));

    FileSink sink{file.get()};
    std::string decodeMessage;
    bool decoded = decode(index, [&](const unsigned char* p, std::size_t c) { return sink.Write(p, c); },
                          decodeMessage);
    bool flushed = std::fflush(file.get()) == 0;
    flushed = std::fclose(file.release()) == 0 && flushed;
    if (!decoded) {
      message_ = decodeMessage;
      return false;
    }
    if (!sink.ok || !flushed) {
      const int error = sink.ok ? errno : sink.error;
      if (os::IsDiskFullErrno(error)) {
        message_ = DiskFullMessage(target);
        return false;
      }
      return Refuse(Failure::WriteFailed, target);
    }
    // With --overwrite the old file is moved aside, not lost: a later
    // failure of the run puts it back, success deletes the backup.
    if (existed) {
      const MoveAsideResult moved = MoveAside(undo_, target, i);
      if (moved == MoveAsideResult::JournalFailed) return false;
      if (moved == MoveAsideResult::Failed) {
        message_ = FormatTranslatedUtf8("덮어쓸 파일을 안전하게 비켜 두지 못했습니다: %s", target.c_str());
        return false;
      }
    }
    // The complete file takes the name only where nothing stands: a file
    // that took the name since it was judged free (or since the old one was
    // moved aside) is someone else's, and the entry gets the next free name.
    for (int tries = 1;; ++tries) {
      if (!NoteCreated(undo_, target, false)) return false;
      if (identity_known && !NoteMade(undo_, target, identity, StampFromIdentity(identity))) return false;
      os::ErrorCode error = 0;
      if (os::MoveNoReplace(part, target, error)) break;
      ForgetLastChange(undo_);
      if (!os::IsNameTaken(error) || tries >= kNameTries) return Refuse(Failure::RenameFailed, target);
      leaf = FreeTargetName(request_.Dest, disk);
      if (leaf.empty()) {
        message_ = FormatTranslatedUtf8("같은 이름이 너무 많아 비켜쓸 자리가 없습니다: %s", rel.c_str());
        return false;
      }
      target = request_.Dest + "/" + leaf;
    }
    if (identity_known && request_.Overwrite) written_.Note(identity, entry.name);
    ApplyZoneIdentifier(target);
    // The partial file now is the target: a new file of this run, noted
    // before the move.
    undo_.changes.erase(undo_.changes.begin() + static_cast<std::ptrdiff_t>(partRecord));
    return true;
  }

  const Request& request_;
  TextOf text_;
  ExtractUndoLog undo_;
  WrittenFiles written_;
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
