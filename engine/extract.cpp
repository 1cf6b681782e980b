#include "engine/extract.h"

#include "catalogue/translator.h"
#include "engine/command_line.h"
#include "engine/entry_names.h"
#include "engine/events.h"
#include "engine/extract_target.h"
#include "engine/extract_undo.h"
#include "engine/os/link_status.h"
#include "engine/open_archive.h"
#include "engine/os/os.h"
#include "engine/paths.h"
#include "engine/readers/content_tests.h"
#include "engine/rollback.h"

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
      : request_(request), place_(MakeExtractPlace(os::ResolveFolderLinks(request.Dest), request.Overwrite)) {}

  int Run();

 private:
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
  int AbortWithWriterError(const char* fallback_key) {
    std::string message = LibraryError(writer_.get(), fallback_key);
    return Abort(message);
  }
  void FreeBoth() {
    // The disk writer applies what it deferred (folder times and
    // permissions) when it is freed.
    writer_.reset();
    reader_.reset();
  }
  int ExtractEntry(archive_entry* entry, const std::string& name, const std::string& key, bool& failed);
  bool CopyData(int& result);

  const Request& request_;
  std::unique_ptr<archive, ReaderFree> reader_;
  std::unique_ptr<archive, WriterFree> writer_;
  std::unique_ptr<DataBuffer> buffer_;
  ExtractPlace place_;
  ExtractUndoLog undo_;
  std::unordered_map<std::string, std::string> extracted_targets_;
  std::int32_t headers_ = 0;
  std::int64_t extracted_ = 0;
};

int ExtractRun::Run() {
  std::string error;
  reader_.reset(request_.OpenReader(error, DetectNameCharset(request_.In)));
  if (!reader_) return EmitError(error);

  writer_.reset(archive_write_disk_new());
  if (!writer_) return EmitError(TranslateUtf8("아카이브 열기 실패"));
  archive_write_disk_set_options(writer_.get(), kDiskWriterOptions);
  archive_write_disk_set_standard_lookup(writer_.get());
  buffer_ = std::make_unique<DataBuffer>();

  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(reader_.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return AbortWithReaderError("아카이브 손상");

    NameRawEntry(reader_.get(), entry, request_.In);
    ++headers_;
    std::string name = EntryNameUtf8(entry);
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
    if (name.empty()) {
      archive_read_data_skip(reader_.get());
      continue;
    }

    bool failed = false;
    int result = ExtractEntry(entry, name, key, failed);
    if (failed) return result;
  }

  if (!request_.Only.empty() && extracted_ == 0) {
    return Abort(TranslateUtf8("선택한 항목이 압축파일에 없습니다(이름 불일치)."));
  }
  FreeBoth();
  DeleteOverwriteBackups(undo_);
  return EmitDone();
}

int ExtractRun::ExtractEntry(archive_entry* entry, const std::string& name, const std::string& key, bool& failed) {
  failed = true;
  const bool is_folder = archive_entry_filetype(entry) == AE_IFDIR;
  TargetDecision target = DecideTarget(place_, name, is_folder);
  switch (target.kind) {
    case TargetDecision::Kind::Skip:
      // "." and the like name the destination itself, which is never
      // written as an entry.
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
  archive_entry_copy_pathname_w(entry, Utf8ToWide(target.path).c_str());

  const char* link = archive_entry_hardlink_utf8(entry);
  if (!link || !*link) link = archive_entry_hardlink(entry);
  if (link && *link) {
    auto found = extracted_targets_.find(NormalizeEntryName(link));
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
    for (const std::string& folder : target.new_folders) NoteCreated(undo_, folder, true);
  }
  if (target.replaces_existing) {
    std::string backup =
        target.path + ".qb-bak-" + std::to_string(os::ProcessId()) + "-" + std::to_string(headers_);
    os::ErrorCode error = 0;
    // The backup name must be free: moving onto it would replace a file.
    if (PathExists(backup) || !os::MoveReplacing(target.path, backup, error)) {
      return Abort(FormatTranslatedUtf8("덮어쓸 파일을 안전하게 비켜 두지 못했습니다: %s", target.path.c_str()));
    }
    NoteMovedAside(undo_, target.path, backup);
  }
  // Whatever stands at a path that was free before this header is the
  // writer's, even when the header then fails half-way.
  if (!target.unchecked && (target.target_missing || target.replaces_existing)) {
    NoteCreated(undo_, target.path, is_folder);
  }

  if (archive_write_header(writer_.get(), entry) != ARCHIVE_OK) return AbortWithWriterError("아카이브 손상");
  NoteTargetWritten(place_, target, is_folder);
  if (target.unchecked) NoteCreated(undo_, target.path, is_folder);

  int result = 0;
  if (!CopyData(result)) return result;

  if (archive_write_finish_entry(writer_.get()) < ARCHIVE_WARN) return AbortWithWriterError("아카이브 손상");

  if (!is_folder) {
    extracted_targets_[key] = target.path;
    if (archive_entry_filetype(entry) == AE_IFREG) ApplyZoneIdentifier(target.path);
  }
  failed = false;
  return 0;
}

bool ExtractRun::CopyData(int& result) {
  for (;;) {
    la_ssize_t got = archive_read_data(reader_.get(), buffer_->bytes, kDataBufferSize);
    if (got == 0) return true;
    if (got < 0) {
      result = AbortWithReaderError("아카이브 손상");
      return false;
    }
    if (archive_write_data(writer_.get(), buffer_->bytes, static_cast<std::size_t>(got)) < 0) {
      result = AbortWithWriterError("아카이브 손상");
      return false;
    }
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
