/*
 * Deletes or renames entries by writing the whole archive anew and putting the result in place of
 * the original. Both requests refuse what cannot be edited, take a hold and a file stamp, read the
 * headers into a FirstPass and judge the request on its keys. They then hand RewriteArchive a
 * Rewriting that carries a drop or a rename function. The second pass counts on meeting the
 * entries in the same order as the first. Replacement comes last, after the temporary is verified
 * and the stamp compared, so an earlier error leaves the original in place.
 */
#include "engine/rewrite.h"

#include "catalogue/translator.h"
#include "engine/added_names.h"
#include "engine/archive_end.h"
#include "engine/entry_namer.h"
#include "engine/archive_output.h"
#include "engine/command_line.h"
#include "engine/edit_hold.h"
#include "engine/entry_data.h"
#include "engine/entry_names.h"
#include "engine/events.h"
#include "engine/only_selection.h"
#include "engine/open_archive.h"
#include "engine/os/os.h"
#include "engine/paths.h"
#include "engine/readers/content_tests.h"
#include "engine/rollback.h"
#include "engine/safe_replace.h"
#include "engine/split_pieces.h"
#include "engine/stored_form.h"
#include "engine/stored_names.h"
#include "engine/tar_copy.h"
#include "engine/temporary_archive.h"
#include "engine/verify.h"
#include "engine/writer_losses.h"
#include "engine/writer_setup.h"
#include "engine/os/input_file.h"
#include "engine/zip_copy.h"

#include <archive.h>
#include <archive_entry.h>

#include <functional>
#include <memory>
#include <new>
#include <optional>

namespace {

// Keeps a failure's message for the error line printed later.
bool KeepFailure(std::string& slot, std::string text) {
  // `text` is taken by value, so a caller may pass the slot itself as the text. The constant false
  // lets a caller store the message and return in one statement.
  slot = std::move(text);
  return false;
}

// One buffer of this size is allocated for each rewrite and reused for all of its entries.
constexpr std::size_t kCopyBufferSize = 256 * 1024;

// The library gives null when it has recorded no error; that becomes an empty string here.
std::string ErrorText(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "";
}

// A text equal to the prefix also counts. Callers that mean "inside this folder" add the slash
// themselves, so that "docs2/a" is not taken for something under "docs".
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Either sign is enough, since an entry may be marked as a folder only by the slash at the end of
// its name.
bool IsFolderEntry(archive_entry* entry, const std::string& utf8Name) {
  return archive_entry_filetype(entry) == AE_IFDIR || (!utf8Name.empty() && utf8Name.back() == '/');
}

// What the first pass learns about one entry.
struct EntrySummary {
  // The normalised name, which is what --only, --from and hard link targets are compared with.
  std::string key;
  bool folder = false;
  // Empty for an entry that is not a hard link.
  std::string hardlinkKey;  // normalised target of a tar/cpio hard link
};

// `entries` and `listed` are filled together, one element for each header in archive order, so an
// index means the same entry in both.
struct FirstPass {
  std::vector<EntrySummary> entries;
  std::vector<ListedEntry> listed;  // the same entries, for pairing with a ZIP's records
  bool anyEncrypted = false;
  bool paxRecords = false;  // the library met extended headers
  std::string formatName;
  // Empty when the format cannot be written; both requests then refuse.
  std::string writerKey;
  // Holds the layouts that let RewriteArchive copy entries as they are stored, and the stored
  // names used to tell twins apart.
  StoredForm stored;
};

// Reads every header of the archive, skipping data. False with `message`
// set on a reader error.
bool ReadHeaders(const Request& request, FirstPass& pass, std::string& message) {
  std::string error;
  // The same charset goes to the reader and to the namer. RewriteArchive repeats this set-up, so
  // that both passes arrive at the same keys.
  const char* charset = DetectNameCharset(request.In);
  ArchiveReader reader = OpenArchiveReader(request.In, request.Password, error, charset);
  if (!reader) {
    message = error;
    return false;
  }
  EntryNamer namer(request.In, request.Password, charset);
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // A warning still leaves a usable header and is let through; any other result ends the pass.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      const std::string text = ErrorText(reader.get());
      message = text.empty() ? std::string(TranslateUtf8("아카이브 손상")) : text;
      return false;
    }
    NameRawEntry(reader.get(), entry, request.In);
    if (archive_entry_is_encrypted(entry)) pass.anyEncrypted = true;
    EntrySummary summary;
    // Called once for each header, kept or not, here and in the second pass, which keeps the two
    // namers in step.
    const std::string name = namer.Next(entry);
    summary.key = NormalizeEntryName(name);
    summary.folder = IsFolderEntry(entry, name);
    if (const char* link = archive_entry_hardlink_utf8(entry)) summary.hardlinkKey = NormalizeEntryName(Utf8OrLatin1(link));
    pass.entries.push_back(std::move(summary));
    ListedEntry listed;
    listed.name = name;
    // A size the archive does not state is recorded as 0.
    listed.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    listed.symlink = archive_entry_filetype(entry) == AE_IFLNK;
    pass.listed.push_back(std::move(listed));
    archive_read_data_skip(reader.get());
  }
  // Asked after the loop because the library settles the format while reading headers. For tar it
  // can still change on the way, when an extended header turns up.
  pass.formatName = FormatName(reader.get());
  pass.writerKey = WriterKeyOf(reader.get());
  pass.paxRecords = archive_format(reader.get()) == ARCHIVE_FORMAT_TAR_PAX_INTERCHANGE;
  // Only a positive answer counts as encrypted; the library uses negative values for "not known"
  // and "not supported".
  if (archive_read_has_encrypted_entries(reader.get()) > 0) pass.anyEncrypted = true;
  // Comes last because it needs both the writer key and the complete list of entries.
  ReadStoredForm(request.In, pass.writerKey, pass.listed, pass.stored);
  return true;
}

// The keys stay in archive order, one for each entry, repeated names included.
std::vector<std::string> KeysOf(const FirstPass& pass) {
  std::vector<std::string> keys;
  keys.reserve(pass.entries.size());
  for (const EntrySummary& entry : pass.entries) keys.push_back(entry.key);
  return keys;
}

// Names an entry takes in the rewritten archive: nullopt-like empty result
// keeps the name; `drop` leaves the entry out.
struct Rewriting {
  // May be left unset, as Rename does; every entry is then kept.
  std::function<bool(const std::string& key)> drop;
  // Gets the listed name as well as the key, because Rename reads a folder's closing slash from
  // it. May be left unset, as Delete does.
  std::function<std::string(const std::string& key, const std::string& utf8Name)> rename;
  const char* phase;
  std::int32_t total;  // n of the progress lines (0: not known)
};

// The second pass: copies the archive into the temporary, then reads the
// temporary back, checks the source did not change and replaces it.
int RewriteArchive(const Request& request, const FirstPass& pass, const Rewriting& how,
                   const FileStampValue& firstStamp, const char* changedText) {
  std::string message;
  // The copy ends where the kept entries end.
  if (!NothingFollowsArchiveEnd(request.In, FamilyOfKey(pass.writerKey), message)) return EmitError(message);

  WriterSettings settings;
  settings.Format = pass.writerKey;
  settings.Threads = request.Threads;

  TemporaryArchive made;
  if (!made.Create(request.In, message)) return EmitError(message);
  const std::string& temporary = made.Path();

  // One for each entry written, in the order of writing. Dropped entries leave none, so the list
  // describes the new archive and not the source.
  std::vector<std::string> fingerprints;
  std::vector<char> kept;  // by source entry, for what the library's writer lost
  // Set inside the lambda and read after it, where it decides whether losses have to be looked
  // for.
  bool asStored = false;
  std::int32_t count = 0;
  // The output is closed (and its temporary with it) before any error line:
  // the caller may act on that line at once.
  const bool written = [&] {
    std::unique_ptr<char[]> buffer(new char[kCopyBufferSize]);
    // A ZIP whose records can be trusted, and a plain tar whose headers can,
    // keep their entries as stored; any other archive goes through the
    // library's writer.
    InputFile source;
    // The source is opened only when one of the layouts can be used. If it cannot be opened, the
    // rewrite falls back to the library's writer.
    const bool copyable = (pass.stored.copyZip || pass.stored.copyTar) && source.Open(request.In);
    const bool copyZip = copyable && pass.stored.copyZip;
    const bool copyTar = copyable && pass.stored.copyTar;
    const ZipLayout& layout = pass.stored.zip;
    const TarLayout& tarLayout = pass.stored.tar;
    // Has a meaning only when copying as stored; in that case it is the number of headers this
    // pass must meet.
    const std::size_t storedCount = copyZip ? layout.entries.size() : tarLayout.entries.size();
    asStored = copyZip || copyTar;
    // The library's writer would drop a self-extractor's program.
    if (pass.stored.zipLeading && !copyZip)
      return KeepFailure(message, FormatTranslatedUtf8(
          "압축 파일 앞에 붙은 데이터(자동 풀림 프로그램 등)를 지킨 채로는 고칠 수 없습니다 — 원본을 그대로 둡니다: %s", request.In.c_str()));
    // Just one of the three is filled, according to the path chosen above, so later uses must
    // follow the same choice.
    std::optional<ArchiveOutput> output;
    std::optional<ZipCopier> copier;
    std::optional<TarCopier> tarCopier;
    if (copyZip) {
      copier.emplace(source, layout);
      if (!copier->Open(made.File(), temporary, message)) return KeepFailure(message, message);
    } else if (copyTar) {
      tarCopier.emplace(source, tarLayout);
      if (!tarCopier->Open(made.File(), temporary, message)) return KeepFailure(message, message);
    } else {
      source.Close();
      output.emplace();
      if (!ConfigureWriter(output->get(), settings, message)) return KeepFailure(message, message);
      if (!output->Open(made.File(), temporary, message)) return KeepFailure(message, message);
    }

    std::string error;
    const char* charset = DetectNameCharset(request.In);
    // The first pass has read its own reader to the end, and a reader only moves forward, so the
    // archive is opened again.
    ArchiveReader reader = OpenArchiveReader(request.In, request.Password, error, charset);
    if (!reader) return KeepFailure(message, error);
    EntryNamer namer(request.In, request.Password, charset);
    // Counts source entries and not written ones, so it stays the position in the stored layout.
    std::size_t index = 0;
    for (;;) {
      archive_entry* entry = nullptr;
      const int r = archive_read_next_header(reader.get(), &entry);
      if (r == ARCHIVE_EOF) break;
      if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
        return KeepFailure(message, FormatTranslatedUtf8("아카이브 손상: %s", ErrorText(reader.get()).c_str()));
      NameRawEntry(reader.get(), entry, request.In);
      const std::string name = namer.Next(entry);
      const std::string key = NormalizeEntryName(name);
      // Advanced before the drop test. With entry 0 dropped, entry 1 still gets 1 and the copier
      // takes the right record.
      const std::size_t stored = index++;
      // More headers than the layout has records means the two passes saw different contents.
      // Stopping here also keeps the index given to the copier within range.
      if ((copyZip || copyTar) && stored >= storedCount) return KeepFailure(message, changedText);
      // One flag is pushed for each source entry, dropped or not, so `kept` can be read by source
      // position later.
      kept.push_back(!(how.drop && how.drop(key)));
      if (!kept.back()) {
        // A dropped entry ends here, without a fingerprint and without being counted.
        archive_read_data_skip(reader.get());
        continue;
      }
      std::string renamed;
      if (how.rename) {
        renamed = how.rename(key, name);
        // An empty result means the entry is not affected and keeps its path.
        if (!renamed.empty()) SetEntryPathUtf8(entry, renamed);
      }
      SetNamesAsListed(entry);
      // A name held only in wide form (Windows, outside the C runtime's code
      // page) has no narrow form, and is kept all the same.
      if (!archive_entry_uname(entry) && !archive_entry_uname_w(entry)) archive_entry_set_uname(entry, "");
      if (!archive_entry_gname(entry) && !archive_entry_gname_w(entry)) archive_entry_set_gname(entry, "");
      // Taken after the new path and the owner names are set, so that it describes the entry as it
      // should be read back from the temporary.
      fingerprints.push_back(EntryFingerprint(entry));
      if (copyZip || copyTar) {
        // The library supplies only the header on this path; the copier takes the data from its
        // own handle on the source.
        archive_read_data_skip(reader.get());
        // Test seam: memory running out in the middle of the rewrite.
        if (os::FaultHit("alloc")) throw std::bad_alloc();
        // The record is chosen by position and not by name, and `renamed` is empty for an entry
        // that keeps its name.
        const bool copied = copyZip ? copier->Copy(stored, renamed, buffer.get(), kCopyBufferSize, message)
                                    : tarCopier->Copy(stored, renamed, buffer.get(), kCopyBufferSize, message);
        if (!copied) return KeepFailure(message, message);
        ++count;
        if (ProgressDue(count)) EmitProgress(how.phase, count, how.total, EntryNameUtf8(entry), archive_entry_size(entry));
        continue;
      }
      const EntryWriter writer{output->get(), &*output};
      // Asked before the header is written, so the refusal can give the name and point to formats
      // that can hold it.
      if (!WriterCanRecordName(output->get(), entry))
        return KeepFailure(message, FormatTranslatedUtf8("이 형식에는 이 이름을 담을 수 없습니다(ZIP·7Z 는 담을 수 있습니다): %s",
                                              name.c_str()));
      // Stricter than the reading side: even a warning stops the rewrite, since it can mean that
      // part of the entry was not recorded as asked. A failure of the output itself is reported
      // first.
      if (archive_write_header(output->get(), entry) != ARCHIVE_OK || output->Failed())
        return KeepFailure(message, output->Failed() ? output->FailureMessage()
                                         : FormatTranslatedUtf8("헤더 쓰기: %s", ErrorText(output->get()).c_str()));
      // Test seam: memory running out in the middle of the rewrite.
      if (os::FaultHit("alloc")) throw std::bad_alloc();
      // Failures are told apart because their text comes from different places: the writer for a
      // write, the reader for a read.
      switch (CopyArchiveData(reader.get(), writer, entry, buffer.get(), kCopyBufferSize)) {
        case CopyStatus::Ok: break;
        case CopyStatus::WriteFailed:
          return KeepFailure(message, writer.ErrorText(TranslateUtf8("쓰기 실패")));
        case CopyStatus::ReadFailed:
          return KeepFailure(message, FormatTranslatedUtf8("데이터 읽기(손상?): %s", ErrorText(reader.get()).c_str()));
        // The header with the stated size is already written, so data of another length would not
        // agree with it.
        case CopyStatus::SizeMismatch:
          return KeepFailure(message, FormatTranslatedUtf8(
              "항목의 데이터가 적힌 크기와 다릅니다(손상된 압축 파일?) — 원본을 그대로 둡니다: %s", name.c_str()));
      }
      ++count;
      if (ProgressDue(count)) EmitProgress(how.phase, count, how.total, EntryNameUtf8(entry), archive_entry_size(entry));
    }
    reader.Reset();
    if (copyZip || copyTar) {
      // Fewer headers than records is a change of the source too. With the test inside the loop,
      // the two counts must be equal.
      if (index != storedCount) return KeepFailure(message, changedText);
      const bool finished = copyZip ? copier->Finish(message) : tarCopier->Finish(buffer.get(), kCopyBufferSize, message);
      return finished || KeepFailure(message, message);
    }
    // The archive is closed before the file that holds it, because closing writes out what the
    // library still has to add. A failure in either counts as a failed rewrite.
    if (!output->Close(message, TranslateUtf8("닫기 실패"))) return KeepFailure(message, message);
    return made.Close(message) || KeepFailure(message, message);
  }();
  if (!written) {
    made.Abandon();
    return EmitError(message);
  }
  // The final line gives the count as its own total, which also settles it for Rename, whose total
  // was sent as 0.
  EmitProgress(how.phase, count, count, "", 0);

  // The temporary is read back and compared before the original is touched. The fingerprints are
  // moved away and must not be used after this call.
  if (!VerifyArchive(temporary, std::move(fingerprints), message, false, "")) return EmitError(message);

  // Copied as stored, nothing was lost; the library's writer keeps no
  // comments and only some pax records.
  std::vector<std::string> warnings;
  if (!asStored) {
    NoteZipWriterLosses(pass.stored, kept, true, warnings);
    // Looks at both the source and the temporary, so it has to run before the replacement, while
    // the two files still exist side by side.
    if (pass.paxRecords) NotePaxRecordsLost(request.In, temporary, kept, warnings);
  }

  // Fault step "stamp": another program changing the archive just now.
  if (os::FaultHit("stamp") || firstStamp.size < 0 || !(firstStamp == FileStamp(request.In)))
    return EmitError(changedText);

  // The last step that can fail. Until it succeeds, the original name still holds the original
  // archive.
  if (!SafeReplace(temporary, request.In, message)) return EmitError(message);
  ClearPendingTemp();
  // Held back until the replacement is done, so a failed edit reports its error and no losses that
  // never took effect.
  for (const std::string& warning : warnings) EmitWarning(warning);
  return EmitDone();
}

// Returns true when the edit may go on and false, with `message` set, when it must be refused. Two
// or more pieces refuse; a single one is treated as a whole archive.
bool SplitEditRefusal(const Request& request, std::string& message) {
  const std::vector<std::string> pieces = FindVolumes(request.In);
  if (pieces.size() >= 2) {
    message = FormatTranslatedUtf8(
        "분할 압축 파일(%s조각)은 안의 항목을 고치거나 지울 수 없습니다. 먼저 하나로 푼 뒤 다시 압축해 주십시오.",
        std::to_string(pieces.size()).c_str());
    return false;
  }
  return true;
}

// Tar and cpio store a hard link as a name that points at another entry; the
// rewrite copies links as they are, so a kept link must not lose its target.
bool KeepsHardLinkTargets(const FirstPass& pass, const std::function<bool(const EntrySummary&)>& removedOrRenamed,
                          const std::function<bool(const std::string& key)>& targetAffected, std::string& linkName) {
  for (const EntrySummary& entry : pass.entries) {
    // A link that is itself leaving needs no target any more, so it is passed over.
    if (entry.hardlinkKey.empty() || removedOrRenamed(entry)) continue;
    if (targetAffected(entry.hardlinkKey)) {
      // The first such link is enough, and its name goes into the error text.
      linkName = entry.key;
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsBadNewName(const std::string& text) {
  if (text.empty()) return true;
  // The new name is one component of a path. A separator would move the entry to another folder,
  // and so would "." or "..", refused next.
  if (text.find('/') != std::string::npos || text.find('\\') != std::string::npos) return true;
  if (text == "." || text == "..") return true;
  if (text.find(':') != std::string::npos) return true;
  // Read as unsigned so that the bytes of non-ASCII UTF-8 text, 0x80 and above, do not turn
  // negative and fall under the control character limit.
  for (unsigned char c : text)
    if (c < 0x20) return true;
  // These characters are not allowed in file names on Windows, so they are refused on all
  // platforms.
  return text.find_first_of("*?\"<>|") != std::string::npos;
}

// All or nothing: each item asked for must match something, and no item may be ambiguous, before
// the rewrite starts. One bad item therefore leaves the others undeleted as well.
int Request::Delete() {
  if (In.empty() || Only.empty()) return EmitError(TranslateUtf8("delete: --in 과 --only 가 필요합니다."));
  if (IsEggFile(In))
    return EmitError(TranslateUtf8("egg: `.egg` 는 아직 읽기 전용입니다 — «항목 삭제»는 할 수 없습니다."));
  if (IsAlzFile(In)) return EmitError(TranslateUtf8("alz: `.alz` 는 읽기 전용입니다 — «항목 삭제»는 할 수 없습니다."));

  OnlySelection selection;
  for (const std::string& item : Only) {
    // Normalised by the same function as the entry names, since the two are compared as plain
    // strings.
    const std::string normal = NormalizeEntryName(item);
    if (normal.empty()) return EmitError(TranslateUtf8("delete: --only 에 빈 이름이 있습니다."));
    selection.Add(normal);
  }
  // Match returns positions in this list, so the flags below are sized and indexed by it and not
  // by `Only`.
  const std::vector<std::string>& items = selection.Items();
  // Through a link, the file it names is edited and the link stays.
  In = os::ResolveFileLink(In);
  std::string message;
  if (!EditableArchive(In, message)) return EmitError(message);
  if (!SplitEditRefusal(*this, message)) return EmitError(message);
  const char* changedText =
      TranslateUtf8("작업하는 동안 원본이 바뀌었습니다(아무것도 지우지 않았습니다) — 다시 시도해 주십시오.");
  // Lives until the function returns, and so spans both passes and the replacement.
  os::EditLock hold;
  if (!HoldForEdit(In, hold, changedText, message)) return EmitError(message);
  if (!ReplaceableNow(In, message)) return EmitError(message);
  // Taken before the first header is read, so that a change made during either pass shows when
  // RewriteArchive compares stamps.
  const FileStampValue firstStamp = FileStamp(In);

  FirstPass pass;
  if (!ReadHeaders(*this, pass, message)) return EmitError(message);
  // Three flags for each item: something matched it, a file has exactly its name, and something
  // lies below it.
  std::vector<char> matched(items.size()), exactFile(items.size()), below(items.size());
  std::int32_t removed = 0;
  for (const EntrySummary& entry : pass.entries) {
    const int j = selection.Match(entry.key);
    // Negative means that no item covers this entry.
    if (j < 0) continue;
    matched[j] = 1;
    ++removed;
    // For the item "a", a file "a" sets this flag and an entry "a/b" sets the next one. If both
    // end up set, the request is refused, because "a" could mean the file or the folder.
    if (entry.key == items[j] && !entry.folder) exactFile[j] = 1;
    if (entry.key != items[j]) below[j] = 1;
  }

  // The format and the encryption are known only from the headers, which is why these refusals
  // come after the first pass.
  if (pass.writerKey.empty())
    return EmitError(FormatTranslatedUtf8("이 형식은 항목 삭제를 지원하지 않습니다(%s).", pass.formatName.c_str()));
  if (pass.anyEncrypted || !Password.empty())
    return EmitError(TranslateUtf8("암호가 걸린 압축 파일은 항목을 지울 수 없습니다(다시 쓰면 암호가 사라집니다)."));
  if (pass.entries.empty()) return EmitError(TranslateUtf8("빈 압축 파일입니다."));
  std::string missing;
  // All unmatched items are gathered, so a single error line names every one of them.
  for (std::size_t j = 0; j < items.size(); ++j) {
    if (matched[j]) continue;
    if (!missing.empty()) missing += ", ";
    missing += items[j];
  }
  if (!missing.empty())
    return EmitError(
        FormatTranslatedUtf8("그 항목이 압축 파일 안에 없습니다(아무것도 지우지 않았습니다): %s", missing.c_str()));
  for (std::size_t j = 0; j < items.size(); ++j)
    if (exactFile[j] && below[j])
      return EmitError(
          std::string(TranslateUtf8(
              "같은 이름의 파일과 폴더가 함께 있어 어느 쪽인지 가릴 수 없습니다(아무것도 지우지 않았습니다): ")) +
          items[j]);
  // Entries can share a normalised key and yet be stored under different names, so the keys are
  // passed together with the stored names.
  const std::string twins = FirstItemOfTwins(items, KeysOf(pass), pass.stored.names);
  if (!twins.empty())
    return EmitError(FormatTranslatedUtf8(
        "저장된 이름이 다른 항목이 같은 이름으로 여럿 있어 어느 쪽인지 가릴 수 없습니다(아무것도 지우지 않았습니다): %s",
        twins.c_str()));
  std::string linkName;
  const auto selected = [&](const std::string& key) { return selection.Match(key) >= 0; };
  // With a link "b" to "a", deleting "a" alone is refused, while deleting both goes through
  // because "b" is then not a kept link.
  bool linksKept = KeepsHardLinkTargets(
      pass, [&](const EntrySummary& e) { return selected(e.key); }, selected, linkName);
  // cpio keeps a link group's data with its last member, so removing a later
  // member would empty the kept earlier one.
  if (linksKept && pass.formatName == "cpio") {
    for (const EntrySummary& entry : pass.entries) {
      // The reverse of the test above: here the link goes and its target stays. With "b" linked to
      // "a", deleting only "b" is refused.
      if (!entry.hardlinkKey.empty() && selected(entry.key) && !selected(entry.hardlinkKey)) {
        linkName = entry.hardlinkKey;
        linksKept = false;
        break;
      }
    }
  }
  if (!linksKept)
    return EmitError(FormatTranslatedUtf8(
        "남는 하드 링크가 지울 항목을 가리킵니다(아무것도 지우지 않았습니다): %s", linkName.c_str()));

  Rewriting how;
  how.drop = selected;
  how.phase = "delete";
  // `removed` counts entries and not items. In an archive of 10 entries, a folder item that covers
  // itself and three files takes away 4 and leaves a total of 6.
  how.total = static_cast<std::int32_t>(pass.entries.size()) - removed;
  return RewriteArchive(*this, pass, how, firstStamp, changedText);
}

// Changes only the last component of a name; entries below a renamed folder follow it. Merging
// with an existing name is refused.
int Request::Rename() {
  if (In.empty() || From.empty() || To.empty())
    return EmitError(TranslateUtf8("rename: --in 과 --from, --to 가 필요합니다."));
  if (IsEggFile(In))
    return EmitError(TranslateUtf8("egg: `.egg` 는 아직 읽기 전용입니다 — «이름 바꾸기»는 할 수 없습니다."));
  if (IsAlzFile(In)) return EmitError(TranslateUtf8("alz: `.alz` 는 읽기 전용입니다 — «이름 바꾸기»는 할 수 없습니다."));
  if (IsBadNewName(To)) return EmitError(FormatTranslatedUtf8("바꿀 수 없는 이름입니다: %s", To.c_str()));
  const std::string oldName = NormalizeEntryName(From);
  if (oldName.empty()) return EmitError(TranslateUtf8("rename: --from 이 비었습니다."));
  const std::size_t slash = oldName.rfind('/');
  // The parent folder is kept: "docs/old.txt" with the new name "new.txt" gives "docs/new.txt".
  // Without a slash the new name stands alone.
  const std::string newName = (slash == std::string::npos ? std::string() : oldName.substr(0, slash + 1)) + To;

  // Through a link, the file it names is edited and the link stays.
  In = os::ResolveFileLink(In);
  std::string message;
  if (!EditableArchive(In, message)) return EmitError(message);
  if (!SplitEditRefusal(*this, message)) return EmitError(message);
  const char* changedText = TranslateUtf8("작업하는 동안 원본이 바뀌었습니다(원본 유지) — 다시 시도해 주십시오.");
  os::EditLock hold;
  if (!HoldForEdit(In, hold, changedText, message)) return EmitError(message);
  if (!ReplaceableNow(In, message)) return EmitError(message);
  // Stamped before the first pass, so a change made between reading and replacing is noticed.
  const FileStampValue firstStamp = FileStamp(In);

  FirstPass pass;
  if (!ReadHeaders(*this, pass, message)) return EmitError(message);
  bool found = false, oldIsFile = false, oldHasChildren = false, newTaken = false;
  // Covers the entry itself and whatever lies below it.
  const auto underOld = [&](const std::string& key) { return key == oldName || StartsWith(key, oldName + "/"); };
  for (const EntrySummary& entry : pass.entries) {
    if (entry.key == oldName) {
      found = true;
      if (!entry.folder) oldIsFile = true;
    }
    if (entry.key == newName) newTaken = true;
    // A folder may exist only through the entries inside it, so a child alone is enough for the
    // name to be found.
    if (StartsWith(entry.key, oldName + "/")) {
      found = true;
      oldHasChildren = true;
    }
    // The new name is taken as well when it exists only as the folder of other entries.
    if (StartsWith(entry.key, newName + "/")) newTaken = true;
  }

  if (pass.writerKey.empty())
    return EmitError(FormatTranslatedUtf8("이 형식은 이름 바꾸기를 지원하지 않습니다(%s).", pass.formatName.c_str()));
  if (pass.anyEncrypted || !Password.empty())
    return EmitError(TranslateUtf8("암호가 걸린 압축 파일은 이름을 바꿀 수 없습니다(다시 쓰면 암호가 사라집니다)."));
  if (!found) return EmitError(FormatTranslatedUtf8("그 항목이 압축 파일 안에 없습니다: %s", From.c_str()));
  // Nothing to rewrite, so this counts as done. It has to come before the next test, because the
  // entry being renamed would itself make the name look taken.
  if (newName == oldName) return EmitDone();
  if (newTaken) return EmitError(FormatTranslatedUtf8("같은 이름이 이미 있습니다: %s", To.c_str()));
  if (oldIsFile && oldHasChildren)
    return EmitError(
        FormatTranslatedUtf8("같은 이름의 파일과 폴더가 함께 있어 어느 쪽인지 가릴 수 없습니다: %s", From.c_str()));
  if (!FirstItemOfTwins({oldName}, KeysOf(pass), pass.stored.names).empty())
    return EmitError(FormatTranslatedUtf8(
        "저장된 이름이 다른 항목이 같은 이름으로 여럿 있어 어느 쪽인지 가릴 수 없습니다: %s", From.c_str()));
  std::string linkName;
  // No link counts as leaving here, so each one is checked, even a link inside the renamed folder.
  // Renaming "a" is refused when "a/link" points to "a/file", since link targets are not
  // rewritten.
  if (!KeepsHardLinkTargets(
          pass, [](const EntrySummary&) { return false; }, underOld, linkName))
    return EmitError(
        FormatTranslatedUtf8("하드 링크가 이 항목을 가리키고 있어 이름을 바꿀 수 없습니다(원본 유지): %s", linkName.c_str()));

  Rewriting how;
  // Captures local names by reference, which holds because RewriteArchive finishes before this
  // function returns.
  how.rename = [&](const std::string& key, const std::string& utf8Name) -> std::string {
    std::string renamed;
    // With "docs" renamed to "papers", the key "docs/a.txt" keeps its tail from position 4,
    // "/a.txt", and becomes "papers/a.txt". Keys outside the folder give an empty result.
    if (key == oldName)
      renamed = newName;
    else if (StartsWith(key, oldName + "/"))
      renamed = newName + key.substr(oldName.size());
    else
      return {};
    // The closing slash is put back from the listed name, because it may be the only thing that
    // marks the entry as a folder.
    if (!utf8Name.empty() && utf8Name.back() == '/') renamed += '/';
    return renamed;
  };
  how.phase = "rename";
  // The number of entries is not worked out for a rename, so progress lines carry 0 until the last
  // one.
  how.total = 0;
  return RewriteArchive(*this, pass, how, firstStamp, changedText);
}
