#include "engine/verify.h"

#include "catalogue/translator.h"
#include "engine/entry_names.h"
#include "engine/open_archive.h"
#include "engine/os/input_file.h"
#include "engine/os/os.h"
#include "engine/zip_central_directory.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

constexpr std::size_t kReadBufferSize = 256 * 1024;
// Below this much archive per reader another reader costs more (its own
// open, directory and header walk) than its share of the inflating saves.
constexpr std::uint64_t kBytesPerReader = std::uint64_t(4) << 20;
// Every reader walks every header, and the walks contend for the C
// library's time-zone lock: small entries, whose headers are most of the
// work, get fewer readers (one more per this much stored data per entry).
constexpr std::uint64_t kEntryBytesPerReader = 4 << 10;
constexpr unsigned kMostReaders = 8;
constexpr std::size_t kNoEntry = std::numeric_limits<std::size_t>::max();

std::string ErrorText(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "";
}

// Opens what was just written with the reader set-up every reader of the
// engine uses (no raw format: what we wrote is always an archive), with the
// password it was written with so encrypted output reads back.
bool ReopenWritten(const std::string& path, const std::string& password, ArchiveReader& reader,
                   std::string& message) {
  reader = NewArchiveReader();
  if (!password.empty()) archive_read_add_passphrase(reader.get(), password.c_str());
  std::string error;
  if (OpenArchivePieces(reader, {path}, error)) return true;
  message = FormatTranslatedUtf8("만든 파일을 다시 열지 못했습니다: %s", error.c_str());
  return false;
}

std::string CountMismatch(std::size_t found, std::size_t expected) {
  return FormatTranslatedUtf8("만든 파일의 항목이 예상과 다릅니다(%s개 · 예상 %s개) — 원본을 그대로 둡니다.",
                              std::to_string(found).c_str(), std::to_string(expected).c_str());
}

// What the readers of one verification share. Every reader walks every
// header; the data of each entry is read by exactly one of them, the first
// to claim it. Since all walk in archive order, the entries below
// `nextUnclaimed` are exactly the claimed ones, so a reader arriving at an
// entry either claims it or finds it taken.
class SharedWalk {
 public:
  bool Claim(std::size_t index) { return nextUnclaimed_.compare_exchange_strong(index, index + 1); }

  // Keeps the failure of the lowest entry: that is the one a single reader
  // walking in order would have met first.
  void Fail(std::size_t index, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= failedAt_) return;
    failedAt_ = index;
    failureText_ = std::move(text);
    firstFailure_.store(index);
  }
  // An entry past a known failure cannot change the outcome; after an
  // abandoned walk nothing does.
  bool Settled(std::size_t index) const { return abandoned_.load() || index > firstFailure_.load(); }
  void Abandon() { abandoned_.store(true); }

  bool Failed(std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failedAt_ == kNoEntry) return false;
    text = failureText_;
    return true;
  }

 private:
  std::atomic<std::size_t> nextUnclaimed_{0};
  std::atomic<std::size_t> firstFailure_{kNoEntry};
  std::atomic<bool> abandoned_{false};
  std::mutex mutex_;
  std::size_t failedAt_ = kNoEntry;
  std::string failureText_;
};

// One reader's walk to the end of the archive (or to a failure that settles
// it). `keys`, when given, receives every entry's key in archive order.
void WalkEntries(archive* reader, SharedWalk& walk, char* buffer, std::vector<std::string>* keys, bool byName) {
  for (std::size_t index = 0; !walk.Settled(index); ++index) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader, &entry);
    if (r == ARCHIVE_EOF) return;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return walk.Fail(index, ErrorText(reader));
    if (keys) keys->push_back(byName ? NormalizeEntryName(EntryNameUtf8(entry)) : EntryFingerprint(entry));
    // The next header read skips the data of an entry another reader took.
    if (!walk.Claim(index)) continue;
    // Test seam: memory running out while an entry is read back.
    if (os::FaultHit("alloc")) throw std::bad_alloc();
    for (;;) {
      const la_ssize_t got = archive_read_data(reader, buffer, kReadBufferSize);
      if (got == 0) break;
      if (got < 0) return walk.Fail(index, ErrorText(reader));
    }
  }
}

// The helper readers of a verification, each on a thread of its own. Joins
// them on every path; a helper's exception (memory running out) is kept and
// thrown again on the calling thread.
class HelperReaders {
 public:
  explicit HelperReaders(SharedWalk& walk) : walk_(walk) {}
  ~HelperReaders() {
    // Before Finish only when the calling thread's walk threw.
    if (!finished_) walk_.Abandon();
    JoinAll();
  }
  HelperReaders(const HelperReaders&) = delete;
  HelperReaders& operator=(const HelperReaders&) = delete;

  // A helper that cannot be started leaves its share to the others.
  void Start(ArchiveReader reader) {
    auto helper = std::make_unique<Helper>();
    helper->reader = std::move(reader);
    helper->buffer.reset(new char[kReadBufferSize]);
    Helper* raw = helper.get();
    // Kept before its thread starts: nothing may throw between the two.
    helpers_.push_back(std::move(helper));
    try {
      raw->thread = std::thread([this, raw] {
        try {
          WalkEntries(raw->reader.get(), walk_, raw->buffer.get(), nullptr, false);
        } catch (...) {
          raw->failure = std::current_exception();
          walk_.Abandon();
        }
        raw->reader.Reset();
      });
    } catch (const std::system_error&) {
      helpers_.pop_back();
    }
  }

  // Waits for every helper; rethrows the first one's exception.
  void Finish() {
    finished_ = true;
    JoinAll();
    for (const auto& helper : helpers_)
      if (helper->failure) std::rethrow_exception(helper->failure);
  }

 private:
  struct Helper {
    ArchiveReader reader;
    std::unique_ptr<char[]> buffer;
    std::thread thread;
    std::exception_ptr failure;
  };

  void JoinAll() {
    for (const auto& helper : helpers_)
      if (helper->thread.joinable()) helper->thread.join();
  }

  SharedWalk& walk_;
  std::vector<std::unique_ptr<Helper>> helpers_;
  bool finished_ = false;
};

// How many readers to give an archive: several only for a ZIP, whose
// seekable reader jumps from header to header through the central directory
// so that a reader skips another's entries without reading them.
unsigned ReadersFor(const std::string& path) {
  InputFile file;
  if (!file.Open(path)) return 1;
  const std::int64_t size = file.Size();
  ZipEnd end;
  if (size <= 0 || !FindZipEnd(file, static_cast<std::uint64_t>(size), end)) return 1;
  return VerifyReaderCount(static_cast<std::uint64_t>(size), end.count, std::thread::hardware_concurrency());
}

}  // namespace

unsigned VerifyReaderCount(std::uint64_t archiveBytes, std::uint64_t entries, unsigned hardwareThreads) {
  if (entries == 0) return 1;
  const std::uint64_t bytesPerEntry = archiveBytes / entries;
  const std::uint64_t readers = std::min<std::uint64_t>({archiveBytes / kBytesPerReader, entries,
                                                         1 + bytesPerEntry / kEntryBytesPerReader, hardwareThreads,
                                                         kMostReaders});
  return static_cast<unsigned>(std::max<std::uint64_t>(readers, 1));
}

bool VerifyArchiveWithReaders(const std::string& path, std::vector<std::string> expected, std::string& message,
                              bool byName, const std::string& password, unsigned readers) {
  ArchiveReader first;
  if (!ReopenWritten(path, password, first, message)) return false;

  std::unique_ptr<char[]> buffer(new char[kReadBufferSize]);
  std::vector<std::string> found;
  SharedWalk walk;
  {
    HelperReaders helpers(walk);
    for (unsigned k = 1; k < readers; ++k) {
      ArchiveReader helper;
      std::string ignored;
      // The first reader opened the same file; a helper that cannot open it
      // simply takes no share.
      if (ReopenWritten(path, password, helper, ignored)) helpers.Start(std::move(helper));
    }
    WalkEntries(first.get(), walk, buffer.get(), &found, byName);
    first.Reset();
    helpers.Finish();
  }

  std::string failure;
  if (walk.Failed(failure)) {
    message = FormatTranslatedUtf8("만든 파일이 손상되었습니다: %s", failure.c_str());
    return false;
  }
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  if (found != expected) {
    message = CountMismatch(found.size(), expected.size());
    return false;
  }
  return true;
}

bool VerifyArchive(const std::string& path, std::vector<std::string> expected, std::string& message,
                   bool byName, const std::string& password) {
  return VerifyArchiveWithReaders(path, std::move(expected), message, byName, password, ReadersFor(path));
}

bool VerifyNamesPresent(const std::string& path, const std::set<std::string>& expected, std::string& message) {
  ArchiveReader reader;
  if (!ReopenWritten(path, "", reader, message)) return false;
  std::size_t present = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      message = FormatTranslatedUtf8("만든 파일이 손상되었습니다: %s", ErrorText(reader.get()).c_str());
      return false;
    }
    if (expected.count(NormalizeEntryName(EntryNameUtf8(entry)))) ++present;
  }
  reader.Reset();
  if (present != expected.size()) {
    message = CountMismatch(present, expected.size());
    return false;
  }
  return true;
}
