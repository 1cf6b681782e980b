#include "engine/extract.h"

#include "catalogue/translator.h"
#include "engine/command_line.h"
#include "engine/entry_namer.h"
#include "engine/entry_names.h"
#include "engine/events.h"
#include "engine/extract_target.h"
#include "engine/extract_undo.h"
#include "engine/os/link_status.h"
#include "engine/open_archive.h"
#include "engine/os/os.h"
#include "engine/os/writer_folder.h"
#include "engine/paths.h"
#include "engine/readers/content_tests.h"
#include "engine/rollback.h"
#include "engine/run_guard.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

namespace {

constexpr std::size_t kZoneIdentifierLimit = 8192;
constexpr std::size_t kDataBufferSize = 262144;

// Restore permissions and times, refuse to write through symbolic links and
// refuse paths with "..". Owner, ACLs, extended attributes and absolute-path
// refusal are not asked for: the engine gives every entry a path below the
// destination itself.
constexpr int kDiskWriterOptions = ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT;

struct ReaderFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterFree {
  void operator()(archive* writer) const { archive_write_free(writer); }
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

// One extraction: the reader, the disk writer and what the run has done so
// far, so that every way out frees both and takes back what was written.
class ExtractRun {
 public:
  explicit ExtractRun(const Request& request)
      : request_(request),
        place_(MakeExtractPlace(os::ResolveFolderLinks(request.Dest), request.Overwrite)),
        namer_(request.In, request.Password) {
    undo_.journal.SetDestination(place_.dest);
  }

  // An exception that escapes the run (memory running out on a hostile
  // archive) takes back what was written like any other failure.
  int Run() {
    return RunCatchingFailures([this] { return RunEntries(); },
                               [this] {
                                 FreeBoth();
                                 RollbackExtract(undo_);
                               });
  }

 private:
  int RunEntries();
  // Frees both, takes back this run's writes, then reports the message.
  int Abort(const std::string& message) {
    FreeBoth();
    RollbackExtract(undo_);
    return EmitError(message);
  }
  int AbortWithReaderError(const char* fallback_key) {
    std::string message = LibraryError(reader_.get(), fallback_key);
    return Abort(message);
  }
  // A full disk is named as such: the library's own text only says that
  // a write failed.
  int AbortWithWriterError(const char* fallback_key, const std::string& target_path) {
    if (writer_ && os::IsDiskFullErrno(archive_errno(writer_.get()))) return Abort(DiskFullMessage(target_path));
    std::string message = LibraryError(writer_.get(), fallback_key);
    return Abort(message);
  }
  void FreeBoth() {
    // The disk writer applies what it deferred (folder times and
    // permissions) when it is freed, by the names it was given. Where it
    // cannot be done from inside the destination it is not done at all:
    // relative names must never land anywhere else.
    if (writer_ && relative_names_used_) {
      if (dest_folder_.Enter()) {
        writer_.reset();
        dest_folder_.Leave();
      } else {
        (void)writer_.release();
      }
    }
    writer_.reset();
    reader_.reset();
  }
  std::string NamelessEntry() const {
    return FormatTranslatedUtf8("이름 없는 항목이 있어 풀 수 없습니다(%s번째 항목).", std::to_string(headers_).c_str());
  }
  int ExtractEntry(archive_entry* entry, const std::string& name, const std::string& stored_name,
                   const std::string& key, bool& failed);
  bool ReadData(unsigned char* into, la_ssize_t& got, int& result);
  bool CopyData(bool relative, const std::string& target_path, la_ssize_t pending, int& result);
  std::string WriterName(const TargetDecision& target);
  bool EnterDest(bool relative) const { return !relative || dest_folder_.Enter(); }
  bool LeaveDest(bool relative) const { return !relative || dest_folder_.Leave(); }

  const Request& request_;
  std::unique_ptr<archive, ReaderFree> reader_;
  std::unique_ptr<archive, WriterFree> writer_;
  std::unique_ptr<DataBuffer> buffer_;
  std::unique_ptr<DataBuffer> spare_;  // an entry's second piece, read before its first is written
  ExtractPlace place_;
  EntryNamer namer_;
  os::WriterFolder dest_folder_;
  bool relative_names_used_ = false;
  ExtractUndoLog undo_;
  std::unordered_map<std::string, std::string> extracted_targets_;
  std::int32_t headers_ = 0;
  std::int64_t extracted_ = 0;
};

int ExtractRun::RunEntries() {
  std::string error;
  const char* charset = DetectNameCharset(request_.In);
  namer_ = EntryNamer(request_.In, request_.Password, charset);
  reader_.reset(request_.OpenReader(error, charset));
  if (!reader_) return EmitError(error);

  writer_.reset(archive_write_disk_new());
  if (!writer_) return EmitError(TranslateUtf8("아카이브 열기 실패"));
  archive_write_disk_set_options(writer_.get(), kDiskWriterOptions);
  archive_write_disk_set_standard_lookup(writer_.get());
  buffer_ = std::make_unique<DataBuffer>();
  spare_ = std::make_unique<DataBuffer>();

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
  FreeBoth();
  FinishExtract(undo_);
  return EmitDone();
}

int ExtractRun::ExtractEntry(archive_entry* entry, const std::string& name, const std::string& stored_name,
                             const std::string& key, bool& failed) {
  failed = true;
  const bool is_folder = archive_entry_filetype(entry) == AE_IFDIR;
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
  std::string writer_name = WriterName(target);
  const bool relative = writer_name.size() != target.path.size();
  archive_entry_copy_pathname_w(entry, Utf8ToWide(writer_name).c_str());

  const char* link = archive_entry_hardlink_utf8(entry);
  if (!link || !*link) link = archive_entry_hardlink(entry);
  if (link && *link) {
    // Targets are named by the same rule as the entries they point at.
    auto found = extracted_targets_.find(NormalizeEntryName(Utf8OrLatin1(link)));
    if (found == extracted_targets_.end()) {
      return Abort(FormatTranslatedUtf8("푸는 폴더 밖을 가리키는 하드 링크입니다(따라가지 않습니다): %s",
                                        name.c_str()));
    }
    archive_entry_copy_hardlink_w(entry, Utf8ToWide(found->second).c_str());
  }

  if (ProgressDue(headers_)) {
    EmitProgress("extract", headers_, 0, target.path, archive_entry_size(entry));
  }

  if (target.kind == TargetDecision::Kind::KeepFolder) {
    // Merged into the user's folder, which keeps its own permissions and
    // times: the writer would give it the archive's, beyond any rollback.
    archive_read_data_skip(reader_.get());
    failed = false;
    return 0;
  }

  if (!target.unchecked) {
    // The destination's missing folders are made here, not by the writer:
    // the journal of the run lives in the destination. One that cannot be
    // made leaves no place for the journal, which then names the failure.
    for (const std::string& folder : target.dest_folders) (void)MakeNotedFolder(undo_, folder);
    if (!target.folder_ends.empty() && !NoteCreatedFolders(undo_, target.path, target.folder_ends)) {
      return Abort(JournalFailure(undo_));
    }
  }
  if (target.replaces_existing) {
    switch (MoveAside(undo_, target.path, headers_)) {
      case MoveAsideResult::Moved:
        break;
      case MoveAsideResult::Failed:
        return Abort(FormatTranslatedUtf8("덮어쓸 파일을 안전하게 비켜 두지 못했습니다: %s", target.path.c_str()));
      case MoveAsideResult::JournalFailed:
        return Abort(JournalFailure(undo_));
    }
  }
  // Whatever stands at a path that was free before this header is the
  // writer's, even when the header then fails half-way.
  if (!target.unchecked && (target.target_missing || target.replaces_existing) &&
      !NoteCreated(undo_, target.path, is_folder)) {
    return Abort(JournalFailure(undo_));
  }

  // The entry's first piece of data, and whether more follows, is read
  // before the writer goes into the destination: a small entry then costs
  // one trip there for its header, data and finish, while the reader still
  // only ever runs from the working folder the run started in.
  int result = 0;
  la_ssize_t first = 0;
  la_ssize_t next = 0;
  if (!ReadData(buffer_->bytes, first, result)) return result;
  if (first > 0 && !ReadData(spare_->bytes, next, result)) return result;

  const bool ended = first == 0 || next == 0;
  if (!EnterDest(relative)) return Abort(TranslateUtf8("쓰기 실패"));
  relative_names_used_ = relative_names_used_ || relative;
  const int header = archive_write_header(writer_.get(), entry);
  la_ssize_t wrote = 0;
  int finished = ARCHIVE_OK;
  if (header == ARCHIVE_OK) {
    NoteTargetWritten(place_, target, is_folder);
    // Unchecked entries never go by relative names: their note is written
    // from the run's own working folder.
    if (target.unchecked) (void)NoteCreated(undo_, target.path, is_folder);
    if (first > 0) wrote = archive_write_data(writer_.get(), buffer_->bytes, static_cast<std::size_t>(first));
    if (wrote >= 0 && ended) finished = archive_write_finish_entry(writer_.get());
  }
  if (!LeaveDest(relative)) return Abort(TranslateUtf8("쓰기 실패"));
  if (header != ARCHIVE_OK) return AbortWithWriterError("아카이브 손상", target.path);
  // Test seam: memory running out in the middle of an entry.
  if (os::FaultHit("alloc")) throw std::bad_alloc();
  if (wrote < 0) return AbortWithWriterError("아카이브 손상", target.path);
  // Test seam for machines where no small volume can be mounted: the disk
  // fills up in the middle of an entry.
  if (first > 0 && os::FaultHit("extract-write")) return Abort(DiskFullMessage(target.path));
  if (!ended) {
    if (!CopyData(relative, target.path, next, result)) return result;
    if (!EnterDest(relative)) return Abort(TranslateUtf8("쓰기 실패"));
    finished = archive_write_finish_entry(writer_.get());
    if (!LeaveDest(relative)) return Abort(TranslateUtf8("쓰기 실패"));
  }
  if (finished < ARCHIVE_WARN) return AbortWithWriterError("아카이브 손상", target.path);

  if (!is_folder) {
    extracted_targets_[key] = target.path;
    if (archive_entry_filetype(entry) == AE_IFREG) ApplyZoneIdentifier(target.path);
  }
  failed = false;
  return 0;
}

// Names below the destination go to the writer relative to it (the writer
// then runs from inside it), sparing it a walk over the destination's own
// folders for every entry. Entries that were not checked (they name "..")
// keep the absolute name the writer refuses them by.
std::string ExtractRun::WriterName(const TargetDecision& target) {
  const std::string& dest = place_.dest;
  const std::string& path = target.path;
  // A relative destination would leave hard-link targets (kept as full
  // paths) meaning something else from inside it.
  if (target.unchecked || !place_.dest_missing.empty() || dest.size() < 2 || dest.front() != '/') return path;
  if (path.size() <= dest.size() + 1 || path.compare(0, dest.size(), dest) != 0 || path[dest.size()] != '/' ||
      path[dest.size() + 1] == '/') {
    return path;
  }
  if (!dest_folder_.Open(dest)) return path;
  return path.substr(dest.size() + 1);
}

bool ExtractRun::ReadData(unsigned char* into, la_ssize_t& got, int& result) {
  // The reader may open the archive's next piece by a relative name, so it
  // always runs from the working folder the run started in.
  got = archive_read_data(reader_.get(), into, kDataBufferSize);
  if (got >= 0) return true;
  result = AbortWithReaderError("아카이브 손상");
  return false;
}

// Writes the rest of an entry whose first piece is written: `pending`
// bytes already read into the spare buffer, then what the reader still has.
bool ExtractRun::CopyData(bool relative, const std::string& target_path, la_ssize_t pending, int& result) {
  const unsigned char* from = spare_->bytes;
  la_ssize_t got = pending;
  for (;;) {
    if (got == 0) return true;
    if (!EnterDest(relative)) {
      result = Abort(TranslateUtf8("쓰기 실패"));
      return false;
    }
    const la_ssize_t wrote = archive_write_data(writer_.get(), from, static_cast<std::size_t>(got));
    if (!LeaveDest(relative)) {
      result = Abort(TranslateUtf8("쓰기 실패"));
      return false;
    }
    if (wrote < 0) {
      result = AbortWithWriterError("아카이브 손상", target_path);
      return false;
    }
    if (os::FaultHit("extract-write")) {
      result = Abort(DiskFullMessage(target_path));
      return false;
    }
    from = buffer_->bytes;
    if (!ReadData(buffer_->bytes, got, result)) return false;
  }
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
