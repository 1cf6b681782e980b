#include "engine/extract.h"

#include "catalogue/translator.h"
#include "engine/command_line.h"
#include "engine/entry_namer.h"
#include "engine/entry_names.h"
#include "engine/events.h"
#include "engine/extract_target.h"
#include "engine/extract_undo.h"
#include "engine/held_way.h"
#include "engine/os/held_folder.h"
#include "engine/open_archive.h"
#include "engine/os/entry_output.h"
#include "engine/os/file_identity.h"
#include "engine/os/link_status.h"
#include "engine/os/os.h"
#include "engine/paths.h"
#include "engine/readers/content_tests.h"
#include "engine/rollback.h"
#include "engine/run_guard.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>


// <windows.h> (behind <archive.h> on Windows) makes CreateFile a macro, which
// would rename HeldFolder::CreateFile here.
#undef CreateFile
namespace {

constexpr std::size_t kZoneIdentifierLimit = 8192;
constexpr std::size_t kDataBufferSize = 262144;

struct ReaderFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

struct alignas(32) DataBuffer {
  unsigned char bytes[kDataBufferSize] = {};
};

std::string LibraryError(archive* a, const char* fallback_key) {
  const char* text = a ? archive_error_string(a) : nullptr;
  if (text && *text) return text;
  return fallback_key ? TranslateUtf8(fallback_key) : std::string();
}

bool IsBadStripRoot(const std::string& root) {
  return root.find_first_of("/\\:") != std::string::npos || root == "." || root == "..";
}

// What an entry makes on disk. An entry of another type (a socket, and on
// Windows a pipe or device) is written as a file, and so is a link entry
// without a target.
enum class EntryKind { Folder, File, HardLink, Symlink, Special };

EntryKind KindOf(archive_entry* entry, bool hard_link) {
  if (hard_link) return EntryKind::HardLink;
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
      return EntryKind::Folder;
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      return target && *target ? EntryKind::Symlink : EntryKind::File;
    }
    case AE_IFIFO:
    case AE_IFCHR:
    case AE_IFBLK:
      return os::MakesSpecialFiles() ? EntryKind::Special : EntryKind::File;
    default:
      return EntryKind::File;
  }
}

os::StoredTime TimeOf(bool set, std::int64_t seconds, long nanoseconds) {
  os::StoredTime time;
  time.set = set;
  time.seconds = set ? seconds : 0;
  time.nanoseconds = set ? nanoseconds : 0;
  return time;
}

// Permissions as stored (set-id bits included), and the stored times.
os::StoredMeta StoredMetaOf(archive_entry* entry, std::int64_t run_start) {
  os::StoredMeta meta;
  meta.mode = static_cast<std::uint32_t>(archive_entry_perm(entry)) & 07777u;
  meta.uid = archive_entry_uid(entry);
  meta.gid = archive_entry_gid(entry);
  meta.accessed =
      TimeOf(archive_entry_atime_is_set(entry), archive_entry_atime(entry), archive_entry_atime_nsec(entry));
  meta.modified =
      TimeOf(archive_entry_mtime_is_set(entry), archive_entry_mtime(entry), archive_entry_mtime_nsec(entry));
  meta.created = TimeOf(archive_entry_birthtime_is_set(entry), archive_entry_birthtime(entry),
                        archive_entry_birthtime_nsec(entry));
  meta.run_start = run_start;
  return meta;
}

os::LinkTo LinkToOf(archive_entry* entry) {
  switch (archive_entry_symlink_type(entry)) {
    case AE_SYMLINK_TYPE_FILE:
      return os::LinkTo::File;
    case AE_SYMLINK_TYPE_DIRECTORY:
      return os::LinkTo::Folder;
    default:
      return os::LinkTo::AsTheTextSays;
  }
}

std::string SymlinkText(archive_entry* entry) {
  const char* text = archive_entry_symlink_utf8(entry);
  if (!text) text = archive_entry_symlink(entry);
  return text ? text : "";
}

// A create or write that failed: a full disk is named as such.
std::string DiskFailure(const char* key, const std::string& path, os::ErrorCode error) {
  if (os::IsDiskFull(error)) return DiskFullMessage(path);
  return FormatTranslatedUtf8(key, path.c_str()) + " (" + os::SystemErrorText(error) + ")";
}

// A folder the run made for a folder entry gets the entry's permissions and
// times once everything inside it is written, reached again through held
// folders from the destination.
struct FolderFixup {
  std::string name;  // below the destination
  os::StoredMeta meta;
};

// A file or link the run made, for the hard links to it.
struct MadeEntry {
  std::string name;  // below the destination
  os::FileIdentity identity;
  bool identity_known = false;
  os::FileStamp stamp;
};

// How many part names are passed over (taken by leftovers) before the run
// gives up.
constexpr int kPartTries = 100;


// "<leaf>.qb-part-<pid>-<n>", the leaf cut (at a character boundary) where
// the part name would be longer than the volume takes: the ending alone
// makes it the run's part.
std::string PartLeaf(const std::string& leaf, std::int64_t n, std::size_t room) {
  static const std::string kPid = std::to_string(os::ProcessId());
  const std::string tail = ".qb-part-" + kPid + "-" + std::to_string(n);
  std::string head = leaf;
  while (!head.empty() && os::NameLengthForLimits(head + tail) > room) {
    head.pop_back();
    while (!head.empty() && (static_cast<unsigned char>(head.back()) & 0xC0) == 0x80) head.pop_back();
    if (!head.empty() && (static_cast<unsigned char>(head.back()) & 0x80) != 0) head.pop_back();
  }
  return head + tail;
}

std::string LinkTargetChanged(const std::string& name) {
  return FormatTranslatedUtf8(
      "하드 링크가 가리킬 파일이 그사이 다른 파일로 바뀌었습니다(링크하지 않고 풀기를 되돌렸습니다): %s", name.c_str());
}

// One extraction: the reader and what the run has done so far, so that
// every way out frees the reader and takes back what was written.
class ExtractRun {
 public:
  explicit ExtractRun(const Request& request)
      : request_(request),
        place_(MakeExtractPlace(os::ResolveFolderLinks(request.Dest), request.Overwrite)),
        namer_(request.In, request.Password),
        run_start_(static_cast<std::int64_t>(std::time(nullptr))) {}

  // An exception that escapes the run (memory running out on a hostile
  // archive) takes back what was written like any other failure.
  int Run() {
    return RunCatchingFailures([this] { return RunEntries(); },
                               [this] {
                                 reader_.reset();
                                 LetGoOfFolders();
                                 RollbackExtract(undo_);
                               });
  }

 private:
  int RunEntries();
  // Frees the reader, takes back this run's writes, then reports the
  // message (with what could not be taken back).
  int Abort(const std::string& message) {
    reader_.reset();
    LetGoOfFolders();
    const std::string left = RollbackExtract(undo_);
    return EmitError(left.empty() ? message : message + " " + left);
  }
  // The rollback reaches everything again itself; on Windows a folder the
  // run still holds could not be removed.
  void LetGoOfFolders() {
    place_.way = HeldWay();
    link_way_ = HeldWay();
  }
  int AbortWithReaderError(const char* fallback_key) {
    std::string message = LibraryError(reader_.get(), fallback_key);
    return Abort(message);
  }
  std::string NamelessEntry() const {
    return FormatTranslatedUtf8("이름 없는 항목이 있어 풀 수 없습니다(%s번째 항목).", std::to_string(headers_).c_str());
  }
  int ExtractEntry(archive_entry* entry, const std::string& name, const std::string& stored_name,
                   const std::string& key, bool& failed);
  os::Made Make(EntryKind kind, const os::HeldFolder& folder, const std::string& leaf, archive_entry* entry,
                const os::EntryFile& link_source, os::EntryFile& file, os::ErrorCode& error);
  bool CopyData(archive_entry* entry, os::EntryFile& file, const std::string& path, const os::StoredMeta& meta,
                os::FileStamp* stamp, int& result);
  bool WriteData(archive_entry* entry, os::EntryFile& file, const std::string& path, int& result);
  bool FinishData(archive_entry* entry, os::EntryFile& file, const std::string& path, const os::StoredMeta& meta,
                  os::FileStamp* stamp, int& result);
  int WriteUnnamedFile(archive_entry* entry, TargetDecision& target, const std::string& name,
                       const std::string& stored_name, const std::string& key, const os::StoredMeta& meta,
                       bool& failed);
  // Gives the entry its final name: noted with its identity and stamp, then
  // `take` (a move or a naming that never replaces); a name taken meanwhile
  // sends it to the next free one.
  template <typename Take>
  int TakeFinalName(TargetDecision& target, const std::string& name, const os::FileIdentity& identity,
                    bool identity_known, const os::FileStamp& stamp, Take take);
  void NoteEntryMade(archive_entry* entry, const os::HeldFolder& folder, const TargetDecision& target,
                     const std::string& stored_name, const std::string& key, const MadeEntry& made);
  int MakeFolderEntry(TargetDecision& target, const os::StoredMeta& meta, bool& failed);
  void ApplyFolderFixups();

  const Request& request_;
  std::unique_ptr<archive, ReaderFree> reader_;
  std::unique_ptr<DataBuffer> buffer_;
  ExtractPlace place_;
  EntryNamer namer_;
  ExtractUndoLog undo_;
  std::unordered_map<std::string, MadeEntry> extracted_targets_;
  std::vector<FolderFixup> folder_fixups_;
  // The way to a hard link's target, held apart from the entry's own.
  HeldWay link_way_;
  std::int64_t parts_made_ = 0;
  // Whether files may be written with no name until complete (natively,
  // where the file system makes such files); else under a part name.
  bool unnamed_files_ = true;
  std::int64_t run_start_ = 0;
  std::int32_t headers_ = 0;
  std::int64_t extracted_ = 0;
};

int ExtractRun::RunEntries() {
  std::string error;
  const char* charset = DetectNameCharset(request_.In);
  namer_ = EntryNamer(request_.In, request_.Password, charset);
  reader_.reset(request_.OpenReader(error, charset));
  if (!reader_) return EmitError(error);
  buffer_ = std::make_unique<DataBuffer>();

  // The journal is the run's first file, in the destination (made first
  // where it is missing), before any entry is looked at.
  std::string refusal = PrepareExtractDestination(place_);
  if (!refusal.empty()) return Abort(refusal);
  if (!OpenExtractJournal(undo_, place_.dest, place_.dest_missing)) return Abort(JournalFailure(undo_));
  NoteExtractJournal(place_, undo_.journal);
  // The destination is held once; every entry is reached from it.
  os::ErrorCode open_error = 0;
  if (!place_.way.Open(place_.dest, open_error) || !link_way_.Open(place_.dest, open_error)) {
    return Abort(DiskFailure("폴더를 만들 수 없습니다: %s", place_.dest, open_error));
  }

  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(reader_.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return AbortWithReaderError("아카이브 손상");

    NameRawEntry(reader_.get(), entry, request_.In);
    ++headers_;
    const std::string stored_name = namer_.Next(entry);
    std::string name = stored_name;
    std::string key = NormalizeEntryName(name);

    if (!request_.Only.empty() &&
        std::find(request_.Only.begin(), request_.Only.end(), name) == request_.Only.end()) {
      archive_read_data_skip(reader_.get());
      continue;
    }
    if (!request_.StripRoot.empty()) {
      const std::string& root = request_.StripRoot;
      if (key == root) {
        archive_read_data_skip(reader_.get());
        continue;
      }
      if (key.size() > root.size() && key.compare(0, root.size(), root) == 0 && key[root.size()] == '/') {
        name = key.substr(root.size() + 1);
      }
    }
    // Only the root of --strip-root and entries outside --only are left out
    // silently; an entry without a name would be lost while the run says
    // everything was written.
    if (name.empty()) return Abort(NamelessEntry());

    bool failed = false;
    int result = ExtractEntry(entry, name, stored_name, key, failed);
    if (failed) return result;
  }

  if (!request_.Only.empty() && extracted_ == 0) {
    return Abort(TranslateUtf8("선택한 항목이 압축파일에 없습니다(이름 불일치)."));
  }
  reader_.reset();
  ApplyFolderFixups();
  // The done line comes before the journal goes: a run killed at any moment
  // leaves the one or a journal marked finished.
  FinishExtract(undo_);
  const int done = EmitDone();
  RemoveFinishedJournal(undo_);
  return done;
}

int ExtractRun::ExtractEntry(archive_entry* entry, const std::string& name, const std::string& stored_name,
                             const std::string& key, bool& failed) {
  failed = true;
  const char* link = archive_entry_hardlink_utf8(entry);
  if (!link || !*link) link = archive_entry_hardlink(entry);
  const EntryKind kind = KindOf(entry, link && *link);
  const bool is_folder = kind == EntryKind::Folder;
  TargetDecision target = DecideTarget(place_, name, is_folder, stored_name);
  switch (target.kind) {
    case TargetDecision::Kind::Skip:
      // "." and the like name the destination itself: a folder entry of that
      // name is the destination, which is never written as an entry; a file
      // cannot be written there at all.
      if (!is_folder) return Abort(NamelessEntry());
      archive_read_data_skip(reader_.get());
      failed = false;
      return 0;
    case TargetDecision::Kind::Refuse:
      return Abort(target.message);
    case TargetDecision::Kind::KeepFolder:
    case TargetDecision::Kind::Write:
      break;
  }
  ++extracted_;

  MadeEntry* link_target = nullptr;
  if (kind == EntryKind::HardLink) {
    // Targets are named by the same rule as the entries they point at.
    auto found = extracted_targets_.find(NormalizeEntryName(Utf8OrLatin1(link)));
    if (found == extracted_targets_.end()) {
      return Abort(FormatTranslatedUtf8("푸는 폴더 밖을 가리키는 하드 링크입니다(따라가지 않습니다): %s",
                                        name.c_str()));
    }
    link_target = &found->second;
  }

  if (ProgressDue(headers_)) {
    EmitProgress("extract", headers_, 0, target.path, archive_entry_size(entry));
  }

  if (target.kind == TargetDecision::Kind::KeepFolder) {
    // Merged into the user's folder, which keeps its own permissions and
    // times, beyond any rollback.
    archive_read_data_skip(reader_.get());
    failed = false;
    return 0;
  }
  // Nothing is looked up or made outside the destination for a name that
  // climbs out of it.
  if (target.unchecked) return Abort(FormatTranslatedUtf8("위험한 경로가 들어 있습니다: %s", name.c_str()));

  {
    std::string failed_at;
    os::ErrorCode error = 0;
    switch (MakeWayFolders(place_, undo_, target, failed_at, error)) {
      case WayResult::Made:
        break;
      case WayResult::JournalFailed:
        return Abort(JournalFailure(undo_));
      case WayResult::LinkFound:
        return Abort(LinkInTheWayMessage(failed_at));
      case WayResult::Failed:
        return Abort(DiskFailure("폴더를 만들 수 없습니다: %s", failed_at, error));
    }
  }
  const os::StoredMeta meta = StoredMetaOf(entry, run_start_);
  if (is_folder) return MakeFolderEntry(target, meta, failed);

  // Everything from here on is made in the entry's held folder.
  const os::HeldFolder& folder = place_.way.Innermost();
  const std::string folder_path = target.path.substr(0, target.path.size() - target.parts.back().size() - 1);
  if (target.replaces_existing) {
    // Put back, should the run fail, under the name as the user's file is
    // spelled on disk.
    std::string spelling = place_.way.Spelling();
    std::string leaf_spelled;
    if (!folder.SpellingOf(target.parts.back(), leaf_spelled)) leaf_spelled = target.parts.back();
    spelling += spelling.empty() ? leaf_spelled : "/" + leaf_spelled;
    switch (MoveAsideIn(undo_, folder, target.parts.back(), target.path, spelling, headers_)) {
      case MoveAsideResult::Moved:
        break;
      case MoveAsideResult::Failed:
        return Abort(FormatTranslatedUtf8("덮어쓸 파일을 안전하게 비켜 두지 못했습니다: %s", target.path.c_str()));
      case MoveAsideResult::JournalFailed:
        return Abort(JournalFailure(undo_));
    }
  }

  // A hard link is made to the file this run made for its target, known by
  // identity through the target's held folder, never to whatever stands at
  // that name now.
  os::EntryFile link_source;
  if (link_target != nullptr) {
    const std::vector<std::string> parts = SplitBelow(link_target->name);
    os::ErrorCode error = 0;
    bool mismatch = !link_target->identity_known;
    if (mismatch || parts.empty() ||
        link_way_.Reach(parts, parts.size() - 1, error) != os::ChildKind::Folder ||
        !link_way_.Innermost().OpenLinkSource(parts.back(), link_target->identity, link_source, mismatch, error)) {
      if (mismatch || parts.empty()) return Abort(LinkTargetChanged(name));
      return Abort(DiskFailure("파일을 만들 수 없습니다: %s", target.path, error));
    }
    // On Windows a later file may get the index of one removed: its times
    // tell it from the run's.
    if (!StampStillHolds(link_way_.Innermost(), parts.back(), link_target->identity, link_target->stamp)) {
      return Abort(LinkTargetChanged(name));
    }
  }

  if (kind == EntryKind::File && unnamed_files_) {
    const int written = WriteUnnamedFile(entry, target, name, stored_name, key, meta, failed);
    if (!failed || written != 0) return written;
    // The file system makes no unnamed files: under a part name from now on.
    unnamed_files_ = false;
  }

  // The file or link is made under a part name of the run's own, noted
  // before it is made, and takes its name only once it is complete.
  // Counted as the limits count a path: the destination, then the name
  // below it.
  const std::size_t below = target.name.size() - target.parts.back().size();
  const std::size_t taken_up =
      place_.limits.folder + 1 + os::NameLengthForLimits(std::string_view(target.name).substr(0, below));
  const std::size_t room =
      std::min(place_.limits.component, place_.limits.path > taken_up ? place_.limits.path - taken_up : std::size_t{1});
  os::EntryFile file;
  std::string part_leaf, part_path;
  for (int tries = 1;; ++tries) {
    part_leaf = PartLeaf(target.parts.back(), ++parts_made_, room);
    part_path = folder_path + "/" + part_leaf;
    if (!NoteCreated(undo_, part_path, false)) return Abort(JournalFailure(undo_));
    os::ErrorCode error = 0;
    const os::Made made = Make(kind, folder, part_leaf, entry, link_source, file, error);
    if (made == os::Made::Made) break;
    ForgetLastChange(undo_);
    if (made == os::Made::Failed || tries >= kPartTries) {
      return Abort(DiskFailure("파일을 만들 수 없습니다: %s", target.path, error));
    }
  }
  const std::size_t part_record = undo_.changes.size() - 1;

  os::FileIdentity identity;
  const bool identity_known = kind == EntryKind::File ? file.Identity(identity) : folder.IdentityOf(part_leaf, identity);
  if (link_target != nullptr &&
      (!identity_known || !(identity == link_target->identity) ||
       !StampStillHolds(folder, part_leaf, link_target->identity, link_target->stamp))) {
    // The new name is not the run's file after all: taken back.
    folder.Remove(part_leaf);
    ForgetLastChange(undo_);
    return Abort(LinkTargetChanged(name));
  }
  os::FileStamp stamp = StampFromIdentity(identity);
  if (identity_known) NotePartMade(undo_, part_path, identity);

  // Test seam: memory running out in the middle of an entry.
  if (os::FaultHit("alloc")) throw std::bad_alloc();

  int result = 0;
  switch (kind) {
    case EntryKind::Folder:
      break;
    case EntryKind::HardLink:
      // A link that carries data (new cpio and pax) gives the file its data
      // and its metadata, written only through a handle of the run's own
      // file; one without leaves the file as it is.
      if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
        os::ErrorCode error = 0;
        bool mismatch = false;
        if (!folder.OpenOwnFile(part_leaf, identity, file, mismatch, error)) {
          if (mismatch) return Abort(LinkTargetChanged(name));
          return Abort(DiskFailure("파일을 만들 수 없습니다: %s", target.path, error));
        }
        if (!CopyData(entry, file, target.path, meta, &stamp, result)) return result;
        // The target's file has new times now: so has its record.
        link_target->stamp = stamp;
        if (!NoteRestamped(undo_, place_.dest + "/" + link_target->name, identity, stamp)) {
          return Abort(JournalFailure(undo_));
        }
      } else {
        stamp = StampOfName(folder, part_leaf, identity);
        archive_read_data_skip(reader_.get());
      }
      break;
    case EntryKind::File:
      if (!CopyData(entry, file, target.path, meta, &stamp, result)) return result;
      break;
    case EntryKind::Symlink:
    case EntryKind::Special:
      folder.ApplyMeta(part_leaf, meta, kind == EntryKind::Symlink ? os::MetaOf::Link : os::MetaOf::Special);
      stamp = StampOfName(folder, part_leaf, identity);
      archive_read_data_skip(reader_.get());
      break;
  }

  // Complete, its times set: the part's identity and stamp, then its final
  // name with them, and then it moves there only while nothing stands at it.
  // A name found taken now (without --overwrite its first look, or taken
  // since the old file was moved aside) holds someone else's file, and the
  // entry goes to the next free name beside it.
  if (identity_known && !NoteMade(undo_, part_path, identity, stamp)) return Abort(JournalFailure(undo_));
  const int taken = TakeFinalName(target, name, identity, identity_known, stamp,
                                  [&](const std::string& leaf, os::ErrorCode& error) {
                                    return folder.MoveNoReplace(part_leaf, folder, leaf, error);
                                  });
  if (taken != 0) return taken;
  // The part is the file at its name now, noted before the move.
  undo_.changes.erase(undo_.changes.begin() + static_cast<std::ptrdiff_t>(part_record));
  NoteEntryMade(entry, folder, target, stored_name, key, MadeEntry{target.name, identity, identity_known, stamp});
  failed = false;
  return 0;
}

// A file or link at its final name: noted as written (and, under
// --overwrite, as this run's copy of its stored name), known for the hard
// links to it, and given the archive's zone mark.
void ExtractRun::NoteEntryMade(archive_entry* entry, const os::HeldFolder& folder, const TargetDecision& target,
                               const std::string& stored_name, const std::string& key, const MadeEntry& made) {
  NoteTargetWritten(place_, target, false);
  if (place_.overwrite && made.identity_known) place_.written.Note(made.identity, stored_name);
  extracted_targets_[key] = made;
  if (archive_entry_filetype(entry) == AE_IFREG && !SavedZoneIdentifier.empty()) {
    folder.WriteZoneStream(target.parts.back(), SavedZoneIdentifier);
  }
}

template <typename Take>
int ExtractRun::TakeFinalName(TargetDecision& target, const std::string& name, const os::FileIdentity& identity,
                              bool identity_known, const os::FileStamp& stamp, Take take) {
  for (;;) {
    if (!NoteCreated(undo_, target.path, false)) return Abort(JournalFailure(undo_));
    if (identity_known && !NoteMade(undo_, target.path, identity, stamp)) return Abort(JournalFailure(undo_));
    os::ErrorCode error = 0;
    if (take(target.parts.back(), error)) return 0;
    ForgetLastChange(undo_);
    if (!os::IsNameTaken(error)) return Abort(DiskFailure("파일을 만들 수 없습니다: %s", target.path, error));
    target.name = target.asked_name;  // the free names are counted from the name the entry asked for
    TargetDecision beside = BesideTakenName(place_, target, name);
    if (beside.kind == TargetDecision::Kind::Refuse) return Abort(beside.message);
    target = std::move(beside);
  }
}

// A file written with no name until it is complete (natively): nothing of
// it stands anywhere before it takes its final name, noted with its
// identity first. `failed` stays set with 0 returned when the file system
// makes no unnamed files, and nothing was done.
int ExtractRun::WriteUnnamedFile(archive_entry* entry, TargetDecision& target, const std::string& name,
                                 const std::string& stored_name, const std::string& key, const os::StoredMeta& meta,
                                 bool& failed) {
  const os::HeldFolder& folder = place_.way.Innermost();
  os::EntryFile file;
  os::ErrorCode error = 0;
  if (folder.CreateUnnamedFile(file, error) != os::Made::Made) {
    // The fault seam fails the create as the system would.
    if (error == os::InjectedErrorCode("create")) return Abort(DiskFailure("파일을 만들 수 없습니다: %s", target.path, error));
    return 0;
  }
  os::FileIdentity identity;
  const bool identity_known = file.Identity(identity);
  os::FileStamp stamp = StampFromIdentity(identity);
  // Test seam: memory running out in the middle of an entry.
  if (os::FaultHit("alloc")) throw std::bad_alloc();
  int result = 0;
  if (!WriteData(entry, file, target.path, result)) return result;
  const int taken = TakeFinalName(target, name, identity, identity_known, stamp,
                                  [&](const std::string& leaf, os::ErrorCode& naming_error) {
                                    return folder.NameUnnamedFile(file, leaf, naming_error);
                                  });
  if (taken != 0) {
    file.Abandon();
    return taken;
  }
  if (!FinishData(entry, file, target.path, meta, &stamp, result)) return result;
  NoteEntryMade(entry, folder, target, stored_name, key, MadeEntry{target.name, identity, identity_known, stamp});
  failed = false;
  return 0;
}

// A folder entry: made where nothing stands, in its held parent; one that
// appeared meanwhile is the user's and merged into as it is.
int ExtractRun::MakeFolderEntry(TargetDecision& target, const os::StoredMeta& meta, bool& failed) {
  archive_read_data_skip(reader_.get());
  if (target.target_missing) {
    const os::HeldFolder& parent = place_.way.Innermost();
    if (!NoteCreated(undo_, target.path, true)) return Abort(JournalFailure(undo_));
    os::HeldFolder made;
    os::ErrorCode error = 0;
    switch (parent.MakeFolder(target.parts.back(), made, error)) {
      case os::Made::Made: {
        os::FileIdentity identity;
        if (made.Identity(identity)) NoteMade(undo_, target.path, identity, StampFromIdentity(identity));
        break;
      }
      case os::Made::Failed:
        return Abort(DiskFailure("파일을 만들 수 없습니다: %s", target.path, error));
      case os::Made::Taken:
        ForgetLastChange(undo_);
        if (parent.KindOf(target.parts.back()) != os::NoFollowKind::Folder) {
          return Abort(FormatTranslatedUtf8(
              "폴더를 만들 자리에 같은 이름의 파일이 있습니다(그 파일은 그대로 두었습니다): %s", target.path.c_str()));
        }
        target.target_missing = false;
        NoteTargetWritten(place_, target, true);
        failed = false;
        return 0;
    }
  }
  NoteTargetWritten(place_, target, true);
  folder_fixups_.push_back({target.name, meta});
  // Test seam: memory running out in the middle of an entry.
  if (os::FaultHit("alloc")) throw std::bad_alloc();
  failed = false;
  return 0;
}

os::Made ExtractRun::Make(EntryKind kind, const os::HeldFolder& folder, const std::string& leaf, archive_entry* entry,
                          const os::EntryFile& link_source, os::EntryFile& file, os::ErrorCode& error) {
  switch (kind) {
    case EntryKind::Folder:
      return os::Made::Failed;
    case EntryKind::File:
      return folder.CreateFile(leaf, file, error);
    case EntryKind::HardLink:
      return folder.MakeHardLink(link_source, leaf, error);
    case EntryKind::Symlink:
      return folder.MakeSymlink(leaf, SymlinkText(entry), LinkToOf(entry), error);
    case EntryKind::Special:
      return folder.MakeSpecial(leaf, static_cast<std::uint32_t>(archive_entry_filetype(entry)),
                                static_cast<std::uint64_t>(archive_entry_rdev(entry)), error);
  }
  return os::Made::Failed;
}

// Writes the entry's data into its file, at most its stored size, and ends
// the file at that size with the stored permissions and times.
bool ExtractRun::CopyData(archive_entry* entry, os::EntryFile& file, const std::string& path,
                          const os::StoredMeta& meta, os::FileStamp* stamp, int& result) {
  return WriteData(entry, file, path, result) && FinishData(entry, file, path, meta, stamp, result);
}

bool ExtractRun::WriteData(archive_entry* entry, os::EntryFile& file, const std::string& path, int& result) {
  std::int64_t left = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
  os::ErrorCode error = 0;
  for (;;) {
    const la_ssize_t got = archive_read_data(reader_.get(), buffer_->bytes, kDataBufferSize);
    if (got < 0) {
      file.Abandon();
      result = AbortWithReaderError("아카이브 손상");
      return false;
    }
    if (got == 0) break;
    std::size_t put = static_cast<std::size_t>(got);
    if (left >= 0 && static_cast<std::int64_t>(put) > left) put = static_cast<std::size_t>(left);
    if (put > 0 && !file.Write(buffer_->bytes, put, error)) {
      file.Abandon();
      result = Abort(DiskFailure("디스크에 다 쓰지 못했습니다: %s", path, error));
      return false;
    }
    if (left >= 0) left -= static_cast<std::int64_t>(put);
    // Test seam for machines where no small volume can be mounted: the disk
    // fills up in the middle of an entry.
    if (os::FaultHit("extract-write")) {
      file.Abandon();
      result = Abort(DiskFullMessage(path));
      return false;
    }
  }
  return true;
}

bool ExtractRun::FinishData(archive_entry* entry, os::EntryFile& file, const std::string& path,
                            const os::StoredMeta& meta, os::FileStamp* stamp, int& result) {
  const std::int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
  os::ErrorCode error = 0;
  if (!file.Finish(size, meta, error, stamp)) {
    file.Abandon();
    result = Abort(DiskFailure("디스크에 다 쓰지 못했습니다: %s", path, error));
    return false;
  }
  return true;
}

// Deepest first, so that a folder's time is not changed again by what is
// fixed up inside it.
void ExtractRun::ApplyFolderFixups() {
  std::sort(folder_fixups_.begin(), folder_fixups_.end(),
            [](const FolderFixup& a, const FolderFixup& b) { return a.name > b.name; });
  HeldWay way;
  os::ErrorCode error = 0;
  if (!folder_fixups_.empty() && way.Open(place_.dest, error)) {
    for (const FolderFixup& fixup : folder_fixups_) {
      const std::vector<std::string> parts = SplitBelow(fixup.name);
      if (parts.empty() || way.Reach(parts, parts.size() - 1, error) != os::ChildKind::Folder) continue;
      way.Innermost().ApplyMeta(parts.back(), fixup.meta, os::MetaOf::Folder);
    }
  }
  folder_fixups_.clear();
}

}  // namespace

void ReadZoneIdentifier(const std::string& utf8_archive_path) {
  SavedZoneIdentifier.clear();
  std::string bytes;
  if (os::ReadZoneStream(utf8_archive_path, kZoneIdentifierLimit, bytes) && !bytes.empty()) {
    SavedZoneIdentifier = std::move(bytes);
  }
}

void ApplyZoneIdentifier(const std::string& utf8_path) {
  if (SavedZoneIdentifier.empty()) return;
  os::WriteZoneStream(utf8_path, SavedZoneIdentifier);
}

int Request::Extract() {
  if (In.empty() || Dest.empty()) return EmitError(TranslateUtf8("extract: --in 과 --dest 가 필요합니다."));
  ReadZoneIdentifier(In);
  if (IsEggFile(In)) return ExtractEgg();
  if (IsAlzFile(In)) return ExtractAlz();
  if (!StripRoot.empty() && IsBadStripRoot(StripRoot)) {
    return EmitError(FormatTranslatedUtf8(
        "extract: --strip-root 는 경로가 아니라 «한 조각 이름»이어야 합니다: %s", StripRoot.c_str()));
  }
  ExtractRun run(*this);
  return run.Run();
}
