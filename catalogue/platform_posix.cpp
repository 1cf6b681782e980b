// POSIX side of the catalogue's platform layer (the native build): the
// command line from /proc/self/cmdline, QB_LANG from the environment, no
// registry, and the locale variables standing in for the Windows UI language.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>

#include "catalogue/platform.h"

static_assert(sizeof(wchar_t) == 4, "the POSIX side expects UTF-32 wide strings");

void ReaderWriterLock::LockShared() { mutex_.lock_shared(); }
void ReaderWriterLock::UnlockShared() { mutex_.unlock_shared(); }
void ReaderWriterLock::LockExclusive() { mutex_.lock(); }
void ReaderWriterLock::UnlockExclusive() { mutex_.unlock(); }

void RunOnce(OnceFlag& flag, void (*action)()) { std::call_once(flag.once_, action); }

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[*pos]; an invalid one yields U+FFFD and
// skips its longest valid-looking prefix (at least one byte).
char32_t DecodeUtf8(const unsigned char* text, std::size_t length, std::size_t* pos) {
  const unsigned char lead = text[*pos];
  if (lead < 0x80) {
    ++*pos;
    return lead;
  }
  int extra;
  char32_t c;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    ++*pos;
    return kReplacement;
  }
  std::size_t next = *pos + 1;
  for (int i = 0; i < extra; ++i, ++next) {
    const unsigned char byte = next < length ? text[next] : 0;
    const unsigned char min = i == 0 ? low : 0x80;
    const unsigned char max = i == 0 ? high : 0xBF;
    if (next >= length || byte < min || byte > max) {
      *pos = next;
      return kReplacement;
    }
    c = (c << 6) | (byte & 0x3F);
  }
  *pos = next;
  return c;
}

struct LocaleLanguage {
  const char* language;
  const char* territory;  // null: any territory
  std::uint16_t langId;
};

// Enough of the Windows LANGIDs for the languages of the table, their
// regional variants that choose a different row, and a few that have no row.
constexpr LocaleLanguage kLocaleLanguages[] = {
    {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04}, {"zh", "MO", 0x1404}, {"zh", "SG", 0x1004},
    {"zh", nullptr, 0x0804}, {"pt", "BR", 0x0416}, {"pt", nullptr, 0x0816},
    {"nb", nullptr, 0x0414}, {"no", nullptr, 0x0414}, {"nn", nullptr, 0x0814},
    {"ko", nullptr, 0x0412}, {"en", "GB", 0x0809}, {"en", nullptr, 0x0409},
    {"ja", nullptr, 0x0411}, {"de", nullptr, 0x0407}, {"fr", nullptr, 0x040C},
    {"es", nullptr, 0x0C0A}, {"nl", nullptr, 0x0413}, {"ru", nullptr, 0x0419},
    {"ms", nullptr, 0x043E}, {"vi", nullptr, 0x042A}, {"sv", nullptr, 0x041D},
    {"sk", nullptr, 0x041B}, {"ar", nullptr, 0x0401}, {"uk", nullptr, 0x0422},
    {"it", nullptr, 0x0410}, {"id", nullptr, 0x0421}, {"cs", nullptr, 0x0405},
    {"th", nullptr, 0x041E}, {"tr", nullptr, 0x041F}, {"fa", nullptr, 0x0429},
    {"pl", nullptr, 0x0415}, {"hi", nullptr, 0x0439}, {"el", nullptr, 0x0408},
    {"fi", nullptr, 0x040B}, {"da", nullptr, 0x0406}, {"hu", nullptr, 0x040E},
    {"he", nullptr, 0x040D}, {"ro", nullptr, 0x0418}, {"bg", nullptr, 0x0402},
};

}  // namespace

std::string WideToUtf8(const wchar_t* text, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    // UTF-16 pairs that reached a UTF-32 string are joined; lone halves are not text.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
      const char32_t second = static_cast<char32_t>(text[i + 1]);
      if (second >= 0xDC00 && second <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (second - 0xDC00);
        ++i;
      }
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
    AppendUtf8(out, c);
  }
  return out;
}

std::wstring Utf8ToWide(const char* text, std::size_t length) {
  std::wstring out;
  out.reserve(length);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t pos = 0;
  while (pos < length) out += static_cast<wchar_t>(DecodeUtf8(bytes, length, &pos));
  return out;
}

bool ReadProcessArguments(std::vector<std::wstring>& arguments) {
  arguments.clear();
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  if (!file) return false;
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (all.empty()) return false;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(Utf8ToWide(all.data() + start, end - start));
    start = end + 1;
  }
  return true;
}

std::wstring ReadLanguageEnvironment() {
  const char* value = std::getenv("QB_LANG");
  if (value == nullptr) return {};
  std::wstring wide = Utf8ToWide(value, std::strlen(value));
  // The Windows side reads into 32 units: a value of 32 or more does not fit.
  if (wide.size() >= 32) return {};
  return wide;
}

std::wstring ReadLanguageRegistry(const wchar_t*) { return {}; }

std::uint16_t LangIdOfLocale(const char* locale) {
  if (locale == nullptr) return 0;
  std::string name(locale);
  name = name.substr(0, name.find_first_of(".@"));
  const std::size_t separator = name.find_first_of("_-");
  std::string language = name.substr(0, separator);
  std::string territory = separator == std::string::npos ? std::string() : name.substr(separator + 1);
  for (char& c : language) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (char& c : territory) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  for (const LocaleLanguage& entry : kLocaleLanguages) {
    if (language != entry.language) continue;
    if (entry.territory == nullptr || territory == entry.territory) return entry.langId;
  }
  return 0;  // C, POSIX, or a language without a LANGID here
}

std::uint16_t ReadUserUiLanguage() {
  // The variables that decide the language of messages, strongest first.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return LangIdOfLocale(value);
  }
  return 0;
}

int PrintWideBounded(wchar_t* buffer, std::size_t size, const wchar_t* format, va_list args) {
  // glibc reads %s and %c in a wide format as narrow; the callers pass wide
  // strings and characters, so give every bare %s and %c the l modifier.
  std::wstring wide;
  wide.reserve(std::wcslen(format) + 8);
  for (const wchar_t* p = format; *p != L'\0';) {
    if (*p != L'%') {
      wide += *p++;
      continue;
    }
    wide += *p++;
    if (*p == L'%') {
      wide += *p++;
      continue;
    }
    while (*p != L'\0' && std::wcschr(L"0123456789$-+ #'.*", *p) != nullptr) wide += *p++;
    bool sized = false;
    while (*p != L'\0' && std::wcschr(L"hlLqjzt", *p) != nullptr) {
      wide += *p++;
      sized = true;
    }
    if ((*p == L's' || *p == L'c') && !sized) wide += L'l';
    if (*p != L'\0') wide += *p++;
  }
  va_list copy;
  va_copy(copy, args);
  const int written = std::vswprintf(buffer, size, wide.c_str(), copy);
  va_end(copy);
  return written;
}
