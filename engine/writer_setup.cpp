/*
 * Turns a format key and its settings into a configured libarchive write handle. One table ties
 * each key to a container, a filter and the module that takes the compression level, and
 * ConfigureWriter works from its row: format first, then encryption or filter, then the other
 * options, since libarchive hands options to modules already set on the handle. An unknown key, a
 * refused password, or failed encryption or filter set-up stops with a message and false; a later
 * option that is turned down costs at most a warning. Opening the handle is left to the caller.
 */
#include "engine/writer_setup.h"

#include "catalogue/translator.h"
#include "engine/events.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <string_view>
#include <thread>

namespace {

enum class Filter { None, Gzip, Bzip2, Xz, Zstd, Lz4 };
enum class Container { Zip, SevenZip, Pax, CpioNewc, Iso9660, Raw };

struct FormatRow {
  std::string_view Key;
  Container Format;
  Filter FilterCall;
  // The compression-level option is addressed to the module that owns the
  // level: the filter for compressed outputs, the container otherwise.
  std::string_view LevelModule;
};

// Keys are compared exactly, in order; the first equal key decides.
constexpr FormatRow kRows[] = {
    {"zip", Container::Zip, Filter::None, "zip"},
    {"7z", Container::SevenZip, Filter::None, "7zip"},
    {"tar", Container::Pax, Filter::None, "tar"},
    {"tgz", Container::Pax, Filter::Gzip, "gzip"},
    {"txz", Container::Pax, Filter::Xz, "xz"},
    {"tzst", Container::Pax, Filter::Zstd, "zstd"},
    {"tbz2", Container::Pax, Filter::Bzip2, "bzip2"},
    {"tlz4", Container::Pax, Filter::Lz4, "lz4"},
    {"cpio", Container::CpioNewc, Filter::None, "cpio"},
    {"iso", Container::Iso9660, Filter::None, "iso"},
    {"gz", Container::Raw, Filter::Gzip, "gzip"},
    {"bz2", Container::Raw, Filter::Bzip2, "bzip2"},
    {"xz", Container::Raw, Filter::Xz, "xz"},
    {"zst", Container::Raw, Filter::Zstd, "zstd"},
};

const FormatRow* FindRow(const std::string& key) {
  for (const FormatRow& row : kRows)
    if (row.Key == key) return &row;
  return nullptr;
}

std::string ErrorText(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "";
}

// Literal messages per key (the catalogue check needs them at the call).
std::string PasswordRefusal(const std::string& key) {
  if (key == "7z") return TranslateUtf8("7z 는 암호화를 지원하지 않습니다(비밀번호는 ZIP 을 쓰십시오).");
  if (key == "tar") return TranslateUtf8("tar 는 암호화를 지원하지 않습니다.");
  if (key == "tgz") return TranslateUtf8("tar.gz 는 암호화를 지원하지 않습니다(비밀번호는 ZIP 을 쓰십시오).");
  if (key == "txz") return TranslateUtf8("tar.xz 는 암호화를 지원하지 않습니다(비밀번호는 ZIP 을 쓰십시오).");
  if (key == "tzst") return TranslateUtf8("tar.zst 는 암호화를 지원하지 않습니다(비밀번호는 ZIP 을 쓰십시오).");
  if (key == "tbz2") return TranslateUtf8("tar.bz2 는 암호화를 지원하지 않습니다(비밀번호는 ZIP 을 쓰십시오).");
  if (key == "tlz4") return TranslateUtf8("tar.lz4 는 암호화를 지원하지 않습니다(비밀번호는 ZIP 을 쓰십시오).");
  if (key == "cpio") return TranslateUtf8("cpio 는 암호화를 지원하지 않습니다.");
  if (key == "iso") return TranslateUtf8("iso 는 암호화를 지원하지 않습니다.");
  // Reached by gz, bz2, xz and zst, where the key itself serves as the name shown.
  return FormatTranslatedUtf8("%s 는 암호화를 지원하지 않습니다(비밀번호는 ZIP 을 쓰십시오).", key.c_str());
}

std::string FilterFailure(const FormatRow& row, const std::string& error) {
  // A raw row names its key, a tar row its filter: a failure for "gz" starts with gz, one for
  // "tgz" with gzip.
  if (row.Format == Container::Raw)
    return FormatTranslatedUtf8("%s 필터 추가 실패: %s", std::string(row.Key).c_str(), error.c_str());
  switch (row.FilterCall) {
    case Filter::Gzip: return FormatTranslatedUtf8("gzip 필터 추가 실패: %s", error.c_str());
    case Filter::Xz: return FormatTranslatedUtf8("xz 필터 추가 실패: %s", error.c_str());
    case Filter::Zstd: return FormatTranslatedUtf8("zstd 필터 추가 실패(빌드에 zstd 없음?): %s", error.c_str());
    case Filter::Bzip2: return FormatTranslatedUtf8("bzip2 필터 추가 실패: %s", error.c_str());
    case Filter::Lz4: return FormatTranslatedUtf8("lz4 필터 추가 실패: %s", error.c_str());
    case Filter::None: break;
  }
  return error;
}

void SetFormat(archive* writer, Container format) {
  // The result is not examined: every format here is built into the library.
  switch (format) {
    case Container::Zip: archive_write_set_format_zip(writer); break;
    case Container::SevenZip: archive_write_set_format_7zip(writer); break;
    case Container::Pax: archive_write_set_format_pax_restricted(writer); break;
    case Container::CpioNewc: archive_write_set_format_cpio_newc(writer); break;
    case Container::Iso9660: archive_write_set_format_iso9660(writer); break;
    case Container::Raw: archive_write_set_format_raw(writer); break;
  }
}

int AddFilter(archive* writer, Filter filter) {
  switch (filter) {
    case Filter::None: return ARCHIVE_OK;
    case Filter::Gzip: return archive_write_add_filter_gzip(writer);
    case Filter::Bzip2: return archive_write_add_filter_bzip2(writer);
    case Filter::Xz: return archive_write_add_filter_xz(writer);
    case Filter::Zstd: return archive_write_add_filter_zstd(writer);
    case Filter::Lz4: return archive_write_add_filter_lz4(writer);
  }
  return ARCHIVE_FATAL;
}

bool ConfigureZipEncryption(archive* writer, const WriterSettings& settings, std::string& message) {
  const std::string& kind = settings.ZipEncryption;
  // Checked before it is joined into the option string, which libarchive splits at commas: a stray
  // comma would otherwise start a further option.
  if (kind != "aes256" && kind != "aes128" && kind != "zipcrypt") {
    message = FormatTranslatedUtf8("알 수 없는 zip 암호화 방식: %s (aes256|aes128|zipcrypt)", kind.c_str());
    return false;
  }
  const std::string option = "zip:encryption=" + kind;
  if (archive_write_set_options(writer, option.c_str()) != ARCHIVE_OK) {
    const std::string error = ErrorText(writer);
    // The text must match exactly; any other wording falls through to the general message, which
    // still quotes it.
    if (error == "encryption not supported")
      message = TranslateUtf8("이 빌드는 AES 암호화를 아직 지원하지 않습니다(정식 빌드에서 활성화 예정).");
    else
      message = FormatTranslatedUtf8("zip 암호화 설정 실패: %s", error.c_str());
    return false;
  }
  if (archive_write_set_passphrase(writer, settings.Password.c_str()) != ARCHIVE_OK) {
    message = FormatTranslatedUtf8("암호 설정 실패: %s", ErrorText(writer).c_str());
    return false;
  }
  return true;
}

}  // namespace

bool IsSingleFileKey(const std::string& key) {
  // The same four keys as the Raw rows of kRows; a new Raw row needs its key here as well.
  return key == "gz" || key == "bz2" || key == "xz" || key == "zst";
}

// Compressed tars share a family with plain ones, so "tgz" gives "tar". The result is empty both
// for an unknown key and for a single-file key, so an empty result alone doesn't mean unknown.
std::string FamilyOfKey(const std::string& key) {
  const FormatRow* row = FindRow(key);
  if (!row) return {};
  switch (row->Format) {
    case Container::Zip: return "zip";
    case Container::SevenZip: return "7z";
    case Container::Pax: return "tar";
    case Container::CpioNewc: return "cpio";
    case Container::Iso9660: return "iso";
    case Container::Raw: return {};
  }
  return {};
}

// A request of 1 or more is taken as it is, even above the processor count. Zero or less means one
// per processor, and a count of 0, which hardware_concurrency gives when it can't tell, becomes 1:
// (0, 8) gives 8, (0, 0) gives 1.
int ZstdThreadCount(std::int32_t requested, unsigned processorCount) {
  if (requested >= 1) return requested;
  return processorCount == 0 ? 1 : static_cast<int>(processorCount);
}

bool ConfigureWriter(archive* writer, const WriterSettings& settings, std::string& message) {
  const FormatRow* row = FindRow(settings.Format);
  if (!row) {
    message = FormatTranslatedUtf8("알 수 없는 포맷: %s", settings.Format.c_str());
    return false;
  }

  if (row->Format == Container::Zip) {
    // The format comes first because the "zip:" options are addressed to it. ZipEncryption is
    // looked at only when there is a password.
    archive_write_set_format_zip(writer);
    if (!settings.Password.empty() && !ConfigureZipEncryption(writer, settings, message)) return false;
  } else {
    // Refused before the format call, so a refused request leaves the handle untouched.
    if (!settings.Password.empty()) {
      message = PasswordRefusal(settings.Format);
      return false;
    }
    SetFormat(writer, row->Format);
    // Anything but OK is refused, including ARCHIVE_WARN, which libarchive can give when a filter
    // would have to run an external program.
    if (AddFilter(writer, row->FilterCall) != ARCHIVE_OK) {
      message = FilterFailure(*row, ErrorText(writer));
      return false;
    }
  }

  // A refusal leaves the library's own default compression in place, so the set-up goes on.
  if (row->Format == Container::SevenZip &&
      archive_write_set_options(writer, "7zip:compression=lzma2") != ARCHIVE_OK)
    EmitWarning(FormatTranslatedUtf8("7zip:compression=lzma2 무시됨: %s", ErrorText(writer).c_str()));

  // Only the tar stream gets worker threads; a single compressed file stays
  // single-threaded so its output matches what the plain tools produce.
  if (settings.Format == "tzst") {
    const int threads = ZstdThreadCount(settings.Threads, std::thread::hardware_concurrency());
    const std::string option = "zstd:threads=" + std::to_string(threads);
    if (archive_write_set_options(writer, option.c_str()) != ARCHIVE_OK)
      EmitWarning(FormatTranslatedUtf8("%s 무시됨(단일스레드 위험): %s", option.c_str(), ErrorText(writer).c_str()));
    else
      EmitInfo("zstd threads=" + std::to_string(threads));
  }

  // Names no module, so whichever one knows the option takes it; the result is dropped because a
  // raw stream, for one, has no header charset.
  archive_write_set_options(writer, "hdrcharset=UTF-8");

  // A negative level keeps the library's default. With level 6, "tgz" sends
  // "gzip:compression-level=6" to the filter and "zip" sends "zip:compression-level=6" to the
  // container. The range isn't checked here; a level the module rejects ends in a warning.
  if (settings.Level >= 0) {
    const std::string option =
        std::string(row->LevelModule) + ":compression-level=" + std::to_string(settings.Level);
    if (archive_write_set_options(writer, option.c_str()) != ARCHIVE_OK)
      EmitWarning(FormatTranslatedUtf8("%s 무시됨: %s", option.c_str(), ErrorText(writer).c_str()));
  }
  return true;
}

bool WriterCanRecordName(archive* writer, archive_entry* entry) {
  // The mask drops the variant bits, so restricted pax and other tar flavours count as one family.
  // The format call sets this code, so ask only after ConfigureWriter has succeeded.
  const int family = archive_format(writer) & ARCHIVE_FORMAT_BASE_MASK;
  if (family != ARCHIVE_FORMAT_TAR && family != ARCHIVE_FORMAT_ISO9660) return true;
  // The Windows library stack's tar and ISO writers store a name they have
  // only in wide form in UTF-8 (scripts/win-deps/libarchive-utf8-names.patch).
  return archive_entry_pathname(entry) != nullptr || archive_entry_pathname_w(entry) != nullptr;
}
