#include "engine/add.h"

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
#include "engine/new_archive_move.h"
#include "engine/open_archive.h"
#include "engine/os/os.h"
#include "engine/paths.h"
#include "engine/readers/content_tests.h"
#include "engine/rollback.h"
#include "engine/safe_replace.h"
#include "engine/split_pieces.h"
#include "engine/stored_append.h"
#include "engine/temporary_archive.h"
#include "engine/verify.h"
#include "engine/writer_losses.h"
#include "engine/writer_setup.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

namespace {

// Keeps a failure's message for the error line printed later.
bool KeepFailure(std::string& slot, std::string text) {
  slot = std::move(text);
  return false;
}

constexpr std::size_t kCopyBufferSize = 256 * 1024;

struct DiskReaderFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string ErrorText(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "";
}

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

WriterSettings SettingsOf(const Request& request) {
  WriterSettings settings;
  settings.Format = request.Format;
  settings.Password = request.Password;
  settings.ZipEncryption = request.ZipEncryption;
  settings.Level = request.Level;
  settings.Threads = request.Threads;
  return settings;
}

// The file a walked entry came from. On Windows the walk reports it in the
// long-path form ("\\?\C:\..." or "\\?\UNC\server\..."), which the
// path comparisons below would not match with the paths the user gave.
std::string SourcePathUtf8(archive_entry* entry) {
#ifdef _WIN32
  const wchar_t* wide = archive_entry_sourcepath_w(entry);
  std::string path = wide ? WideToUtf8(wide) : std::string();
  if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + path.substr(8);
  if (path.rfind("\\\\?\\", 0) == 0) return path.substr(4);
  return path;
#else
  const char* narrow = archive_entry_sourcepath(entry);
  return narrow ? narrow : std::string();
#endif
}

bool OpenDiskWalk(archive* disk, const std::string& input) {
#ifdef _WIN32
  return archive_read_disk_open_w(disk, Utf8ToWide(input).c_str()) == ARCHIVE_OK;
#else
  return archive_read_disk_open(disk, input.c_str()) == ARCHIVE_OK;
#endif
}

std::FILE* OpenForReading(const std::string& path) {
#ifdef _WIN32
  return _wfopen(os::WidePath(path).c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

std::filesystem::path CanonicalOrEmpty(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? std::filesystem::path() : canonical;
}

}  // namespace

bool CheckPrefixName(const std::string& name, std::string& message) {
  if (name.empty()) return true;
  if (name.find('\\') != std::string::npos || name.find(':') != std::string::npos) {
    message = FormatTranslatedUtf8("넣을 폴더 이름에 쓸 수 없는 글자가 있습니다: %s", name.c_str());
    return false;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find('/', start);
    const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == "..") {
      message = FormatTranslatedUtf8("넣을 폴더 이름이 올바르지 않습니다: %s", name.c_str());
      return false;
    }
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

bool AddFilesFromDisk(const EntryWriter& writer, const Request& request, const std::string& temporary,
                      const std::string& lockFile, std::set<std::string>* newNames, std::int32_t& counter,
                      std::string& message) {
  std::unique_ptr<char[]> buffer(new char[kCopyBufferSize]);
  std::set<std::string> exclusions;
  for (const std::string* path : {&request.Out, &temporary, &request.Append, &lockFile}) {
    const std::string key = PathKey(*path);
    if (!key.empty()) exclusions.insert(key);
  }
  const bool padShort = !IsSingleFileKey(request.Format);
  std::filesystem::path base;
  if (!request.Base.empty()) base = CanonicalOrEmpty(BaseFolderOf(PathFromUtf8(request.Base), kWindowsNameRules));

  for (const std::string& input : request.Inputs) {
    std::unique_ptr<archive, DiskReaderFree> disk(archive_read_disk_new());
    archive_read_disk_set_standard_lookup(disk.get());
    if (!OpenDiskWalk(disk.get(), input)) {
      const std::string error = ErrorText(disk.get());
      message = error.empty() ? FormatTranslatedUtf8("열 수 없음: %s", input.c_str()) : error;
      return false;
    }
    for (;;) {
      std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
      const int r = archive_read_next_header2(disk.get(), entry.get());
      if (r == ARCHIVE_EOF) break;
      if (r != ARCHIVE_OK) {
        message = FormatTranslatedUtf8("디스크 읽기: %s", ErrorText(disk.get()).c_str());
        return false;
      }
      if (archive_read_disk_descend(disk.get()) != ARCHIVE_OK) {
        message = FormatTranslatedUtf8("디렉터리 하강 실패: %s", ErrorText(disk.get()).c_str());
        return false;
      }

      const std::string source = SourcePathUtf8(entry.get());
      if (!source.empty() && exclusions.count(PathKey(source))) continue;

      if (!base.empty() && !source.empty()) {
        const std::filesystem::path canonicalSource =
            CanonicalOrEmpty(WithoutLongPathPrefix(PathFromUtf8(source), kWindowsNameRules));
        if (!canonicalSource.empty()) {
          const std::string relative = RelativeBelow(base, canonicalSource);
          // The base folder itself is no entry: its walked name would be the
          // whole path the user typed.
          if (relative == ".") continue;
          if (!relative.empty()) SetEntryPathUtf8(entry.get(), relative);
        }
      }

      // Whatever the walk or the base gave, the stored name is relative and
      // cannot climb out of the folder it is extracted into. The root itself
      // ("/" or "C:\" handed in as an input) has no name left and is skipped.
      const std::string safe = SafeEntryName(EntryNameUtf8(entry.get()), kWindowsNameRules);
      if (safe.empty()) continue;
      SetEntryPathUtf8(entry.get(), safe);

      if (!request.Prefix.empty()) {
        std::string prefixed = request.Prefix;
        if (prefixed.back() != '/') prefixed += '/';
        prefixed += safe;
        SetEntryPathUtf8(entry.get(), prefixed);
      }

      const std::string name = EntryNameUtf8(entry.get());
      if (newNames) newNames->insert(NormalizeEntryName(name));

      ++counter;
      if (ProgressDue(counter)) EmitProgress("add", counter, 0, name, archive_entry_size(entry.get()));

      if (!WriterCanRecordName(writer.handle, entry.get())) {
        message = FormatTranslatedUtf8("이 형식에는 이 이름을 담을 수 없습니다(ZIP·7Z 는 담을 수 있습니다): %s", name.c_str());
        return false;
      }
      if (archive_write_header(writer.handle, entry.get()) != ARCHIVE_OK || writer.OutputFailed()) {
        message = writer.OutputFailed() ? writer.ErrorText()
                                        : FormatTranslatedUtf8("헤더 쓰기: %s", ErrorText(writer.handle).c_str());
        return false;
      }

      // Test seam: memory running out in the middle of the walk.
      if (os::FaultHit("alloc")) throw std::bad_alloc();

      if (archive_entry_filetype(entry.get()) == AE_IFREG && archive_entry_size(entry.get()) > 0) {
        const std::string shown = name.empty() ? std::string(TranslateUtf8("(파일)")) : name;
        std::unique_ptr<std::FILE, FileClose> file(source.empty() ? nullptr : OpenForReading(source));
        if (!file) {
          message = FormatTranslatedUtf8("파일 열기 실패: %s", shown.c_str());
          return false;
        }
        if (!CopyFileData(writer, file.get(), archive_entry_size(entry.get()), padShort, shown, buffer.get(),
                          kCopyBufferSize, message))
          return false;
      }
    }
  }
  return true;
}

bool CopyExistingEntries(const EntryWriter& writer, const Request& request, const std::set<std::string>& newNames,
                         KeptEntries& kept, std::string& message) {
  std::string error;
  const char* charset = DetectNameCharset(request.Append);
  ArchiveReader reader = OpenArchiveReader(request.Append, request.Password, error, charset);
  if (!reader) {
    message = FormatTranslatedUtf8("기존 아카이브 열기: %s", error.c_str());
    return false;
  }
  const std::string expectedFamily = request.Format == "tzst" ? std::string("tar") : request.Format;
  std::unique_ptr<char[]> buffer(new char[kCopyBufferSize]);
  EntryNamer namer(request.Append, request.Password, charset);
  bool first = true;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) {
      kept.paxRecords = archive_format(reader.get()) == ARCHIVE_FORMAT_TAR_PAX_INTERCHANGE;
      return true;
    }
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      message = FormatTranslatedUtf8("기존 아카이브 손상: %s", ErrorText(reader.get()).c_str());
      return false;
    }
    if (first) {
      first = false;
      const std::string family = FormatName(reader.get());
      if (family != expectedFamily) {
        message = FormatTranslatedUtf8("기존 압축 형식(%s)과 저장 형식(%s)이 다릅니다.", family.c_str(),
                                       expectedFamily.c_str());
        return false;
      }
    }
    const std::string name = namer.Next(entry);
    const bool replaced = !name.empty() && newNames.count(NormalizeEntryName(name));
    kept.copied.push_back(!replaced);
    if (replaced) {
      archive_read_data_skip(reader.get());
      continue;
    }
    SetNamesAsListed(entry);
    if (!name.empty()) {
      SetEntryPathUtf8(entry, name);
      kept.names.push_back(name);
    }
    if (!WriterCanRecordName(writer.handle, entry)) {
      message = FormatTranslatedUtf8("이 형식에는 이 이름을 담을 수 없습니다(ZIP·7Z 는 담을 수 있습니다): %s", name.c_str());
      return false;
    }
    if (archive_write_header(writer.handle, entry) != ARCHIVE_OK || writer.OutputFailed()) {
      message = writer.OutputFailed() ? writer.ErrorText()
                                      : FormatTranslatedUtf8("헤더 쓰기(기존): %s", ErrorText(writer.handle).c_str());
      return false;
    }
    switch (CopyArchiveData(reader.get(), writer, entry, buffer.get(), kCopyBufferSize)) {
      case CopyStatus::Ok: break;
      case CopyStatus::WriteFailed:
        message = writer.ErrorText(TranslateUtf8("쓰기 실패(기존)"));
        return false;
      case CopyStatus::ReadFailed:
        // An add reads the old entries with the one password it writes with:
        // a locked entry that does not open is most likely the password, and
        // the library's own words (kept) say which.
        message = archive_entry_is_encrypted(entry)
                      ? FormatTranslatedUtf8("기존 항목을 풀지 못했습니다 — 암호를 확인하십시오: %s",
                                             ErrorText(reader.get()).c_str())
                      : FormatTranslatedUtf8("데이터 읽기(기존 손상?): %s", ErrorText(reader.get()).c_str());
        return false;
      case CopyStatus::SizeMismatch:
        message = FormatTranslatedUtf8("항목의 데이터가 적힌 크기와 다릅니다(손상된 압축 파일?) — 원본을 그대로 둡니다: %s",
                                       name.c_str());
        return false;
    }
  }
}

int Request::Add() {
  if (Out.empty() || Inputs.empty()) return EmitError(TranslateUtf8("add: --out 과 경로가 필요합니다."));
  const std::string lowered = LowerAscii(Out);
  if (IsEggFile(Out) || EndsWith(lowered, ".egg"))
    return EmitError(TranslateUtf8("egg: `.egg` 는 아직 읽기 전용입니다 — «파일 추가»·«만들기»는 할 수 없습니다."));
  if (IsAlzFile(Out) || EndsWith(lowered, ".alz"))
    return EmitError(TranslateUtf8("alz: `.alz` 는 읽기 전용입니다 — «파일 추가»·«만들기»는 할 수 없습니다."));
  if (SplitSize >= 1 && !Append.empty())
    return EmitError(TranslateUtf8("«파일 추가»와 «분할 압축»은 함께 쓸 수 없습니다(원래 파일이 사라집니다)."));
  if (!Append.empty() && FindVolumes(Append).size() > 1)
    return EmitError(
        TranslateUtf8("분할 압축 파일에는 파일을 더 넣을 수 없습니다. 먼저 하나로 푼 뒤 다시 압축해 주십시오."));
  std::string message;
  if (!CheckPrefixName(Prefix, message)) return EmitError(message);
  if (!Prefix.empty() && Append.empty())
    return EmitError(TranslateUtf8("--prefix 는 «파일 추가»(--append)에만 쓸 수 있습니다."));
  if (NoReplace && !Append.empty())
    return EmitError(TranslateUtf8("--no-replace 는 «파일 추가»(--append)와 함께 쓸 수 없습니다."));
  if (IsSingleFileKey(Format)) {
    if (!Append.empty())
      return EmitError(FormatTranslatedUtf8("%s 형식에는 파일을 더 넣을 수 없습니다(파일 하나짜리 형식).", Format.c_str()));
    if (Inputs.size() != 1)
      return EmitError(FormatTranslatedUtf8(
          "%s 는 파일 하나만 담을 수 있습니다. 여러 개를 담으려면 TAR 계열(TAR.GZ·TAR.XZ 등)이나 ZIP 을 쓰십시오.",
          Format.c_str()));
    if (os::KindOfPath(Inputs.front()) == os::PathKind::Folder)
      return EmitError(FormatTranslatedUtf8(
          "%s 는 폴더를 담을 수 없습니다(파일 하나짜리 형식). TAR 계열(TAR.GZ·TAR.XZ 등)이나 ZIP 을 쓰십시오.",
          Format.c_str()));
  }

  // An existing archive named through a link: the file it names is
  // replaced and the link stays; a read-only one is left alone. An archive
  // that replaces nothing never goes through what stands at its name.
  if (!NoReplace) {
    Out = os::ResolveFileLink(Out);
    if (!EditableArchive(Out, message)) return EmitError(message);
  }

  // An append holds the archive it reads until the replacement is done, and
  // may replace it only if nothing else has changed it meanwhile.
  const char* changedText =
      TranslateUtf8("작업하는 동안 원본이 바뀌었습니다(아무것도 지우지 않았습니다) — 다시 시도해 주십시오.");
  os::EditLock hold;
  if (!Append.empty() && !HoldForEdit(os::ResolveFileLink(Append), hold, changedText, message))
    return EmitError(message);
  if (!Append.empty() && !ReplaceableNow(Out, message)) return EmitError(message);
  const FileStampValue firstStamp = Append.empty() ? FileStampValue() : FileStamp(Append);
  // The old entries go in front of a new end.
  if (!Append.empty() && !NothingFollowsArchiveEnd(Append, FamilyOfKey(Format), message)) return EmitError(message);
  // A ZIP or plain tar keeps its old entries as stored; what the library
  // lists of a ZIP also says what its writer would lose.
  AppendSource source;
  const bool readSource = !Append.empty() && (Format == "zip" || Format == "tar") &&
                          ReadAppendSource(Append, Password, source);
  bool asStored = readSource && Password.empty() && source.CopyableFor(Format);
  // A self-extractor without its program is broken.
  if (readSource && source.StubLostBy(Format, asStored))
    return EmitError(FormatTranslatedUtf8(
        "압축 파일 앞에 붙은 데이터(자동 풀림 프로그램 등)를 지킨 채로는 고칠 수 없습니다 — 원본을 그대로 둡니다: %s", Append.c_str()));

  TemporaryArchive made;
  if (!made.Create(Out, message)) return EmitError(message);
  const std::string& temporary = made.Path();
  // Closed before the error line: the caller may act on that line at once.
  const auto fail = [&](const std::string& text) {
    made.Abandon();
    return EmitError(text);
  };

  std::set<std::string> newNames;
  KeptEntries kept;
  std::int32_t counter = 0;
  // Writes the archive from the temporary's start. Written through the
  // library alone, the temporary is closed at the end; with old entries
  // still to copy as stored, it stays open for them.
  const auto write = [&] {
    newNames.clear();
    kept = KeptEntries();
    counter = 0;
    ArchiveOutput output;
    if (!ConfigureWriter(output.get(), SettingsOf(*this), message)) return KeepFailure(message, message);
    if (!output.Open(made.File(), temporary, message)) return KeepFailure(message, message);
    if (asStored && !PutLeadingData(Append, source, output, message)) return KeepFailure(message, message);
    // The ISO writer builds its tree only when it closes and can leave a file
    // out without an error, so a fresh image is read back by name.
    const bool checkNames = !Append.empty() || Format == "iso";
    const EntryWriter writer{output.get(), &output};
    if (!AddFilesFromDisk(writer, *this, temporary, hold.LockFile(), checkNames ? &newNames : nullptr, counter,
                          message))
      return KeepFailure(message, message);
    if (!Append.empty() && !asStored && !CopyExistingEntries(writer, *this, newNames, kept, message))
      return KeepFailure(message, message);
    EmitProgress("add", counter, counter, "", 0);
    if (!output.Close(message, "")) return KeepFailure(message, message);
    return asStored || made.Close(message) || KeepFailure(message, message);
  };
  if (!write()) return fail(message);
  if (asStored) {
    switch (AppendAsStored(Append, source, made.File(), temporary, newNames, kept.names, message)) {
      case StoredAppend::Copied: break;
      case StoredAppend::Failed: return fail(message);
      case StoredAppend::NotTaken: {
        // A sound tar of new entries the copy cannot continue (sparse
        // entries) is written again whole, through the same handle; a
        // damaged one is not.
        if (!VerifyArchive(temporary, {newNames.begin(), newNames.end()}, message, true, Password))
          return fail(message);
        asStored = false;
        if (!write()) return fail(message);
        break;
      }
    }
  }
  if (Format == "iso" && !VerifyNamesPresent(temporary, newNames, message)) return EmitError(message);

  if (SplitSize >= 1) {
    if (!SplitArchive(temporary, Out, SplitSize, message)) return EmitError(message);
    if (!SplitNotNeeded) {
      ClearPendingTemp();
      return NoReplace ? EmitDoneNaming(Out) : EmitDone();
    }
  }

  if (!Append.empty()) {
    std::vector<std::string> expected;
    expected.reserve(kept.names.size() + newNames.size());
    for (const std::string& name : kept.names) expected.push_back(NormalizeEntryName(name));
    expected.insert(expected.end(), newNames.begin(), newNames.end());
    if (!VerifyArchive(temporary, std::move(expected), message, true, Password)) {
      std::string damage;
      if (asStored && !OldEntriesReadThrough(Append, Password, damage))
        message = FormatTranslatedUtf8("데이터 읽기(기존 손상?): %s", damage.c_str());
      return EmitError(message);
    }
    // The library's writer keeps no comments and only some pax records.
    std::vector<std::string> warnings;
    if (!asStored) {
      NoteZipWriterLosses(source.stored, kept.copied, Level != 0, warnings);
      if (kept.paxRecords) NotePaxRecordsLost(Append, temporary, kept.copied, warnings, counter);
    }
    // Fault step "stamp": another program changing the archive just now.
    if (os::FaultHit("stamp") || firstStamp.size < 0 || !(firstStamp == FileStamp(Append)))
      return EmitError(changedText);
    if (!SafeReplace(temporary, Out, message)) return EmitError(message);
    ClearPendingTemp();
    for (const std::string& warning : warnings) EmitWarning(warning);
    return EmitDone();
  }

  const std::string written = MoveNewArchive(temporary, Out, !NoReplace, message);
  if (written.empty()) return EmitError(message);
  ClearPendingTemp();
  return NoReplace ? EmitDoneNaming(written) : EmitDone();
}
