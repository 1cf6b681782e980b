#include "desktop/jobs/arc_event.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace qbzip {
namespace {

// Where the value of "key": starts, or npos. `quoted` asks for the opening
// quote of a string value right after the colon.
std::size_t ValueStart(std::string_view line, std::string_view key, bool quoted) {
  std::string pattern;
  pattern.reserve(key.size() + 4);
  pattern += '"';
  pattern += key;
  pattern += "\":";
  if (quoted) pattern += '"';
  std::size_t at = line.find(pattern);
  return at == std::string_view::npos ? at : at + pattern.size();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at `at`, or -1.
long Hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  long value = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    int digit = HexValue(text[k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes the \u escape whose "u" is at `at`; returns the index after it, or
// 0 when the escape is not four hex digits (the caller then keeps the "u").
std::size_t DecodeUnicodeEscape(std::string_view text, std::size_t at, std::string& out) {
  long unit = Hex4(text, at + 1);
  if (unit < 0) return 0;
  std::size_t next = at + 5;
  unsigned long cp = static_cast<unsigned long>(unit);
  if (unit >= 0xD800 && unit <= 0xDBFF && next + 1 < text.size() && text[next] == '\\' && text[next + 1] == 'u') {
    long low = Hex4(text, next + 2);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      cp = 0x10000 + ((static_cast<unsigned long>(unit) - 0xD800) << 10) + (static_cast<unsigned long>(low) - 0xDC00);
      next += 6;
    }
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
  AppendUtf8(out, cp);
  return next;
}

// Decodes the string value whose first character is at `k` into `value`
// (appended). False when the value is not closed.
bool DecodeStringAt(std::string_view line, std::size_t k, std::string& value) {
  while (k < line.size()) {
    char c = line[k];
    if (c == '"') return true;
    if (c != '\\') {
      // Copy the plain run up to the next quote or backslash in one go.
      std::size_t end = k + 1;
      while (end < line.size() && line[end] != '"' && line[end] != '\\') ++end;
      value.append(line.data() + k, end - k);
      k = end;
      continue;
    }
    if (k + 1 >= line.size()) return false;  // a lone backslash at the end
    char e = line[k + 1];
    if (e == 'n') {
      value += '\n';
    } else if (e == 'r') {
      value += '\r';
    } else if (e == 't') {
      value += '\t';
    } else if (e == 'u') {
      std::size_t next = DecodeUnicodeEscape(line, k + 1, value);
      if (next != 0) {
        k = next;
        continue;
      }
      value += 'u';
    } else {
      value += e;
    }
    k += 2;
  }
  return false;  // no closing quote
}

// Reads the integer value that starts at `k` (after the colon).
bool DecodeIntAt(std::string_view line, std::size_t k, std::int64_t& out) {
  while (k < line.size() && line[k] == ' ') ++k;
  if (k < line.size() && line[k] == '"') return false;
  // strtoll needs a terminated text; a 64-bit number with sign and leading
  // blanks fits easily, longer digit runs clamp either way.
  char buffer[96];
  std::size_t length = std::min(line.size() - k, sizeof buffer - 1);
  std::memcpy(buffer, line.data() + k, length);
  buffer[length] = '\0';
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(buffer, &end, 10);
  if (end == buffer) return false;
  out = static_cast<std::int64_t>(value);
  return true;
}

// The keys an event is made of; string keys first.
constexpr std::string_view kEventKeys[] = {"op", "phase", "file", "name", "msg",
                                           "i",  "n",     "bytes", "size", "csize", "mtime"};
constexpr std::size_t kStringKeys = 5;
constexpr std::size_t kKeyCount = std::size(kEventKeys);

int EventKeyIndex(std::string_view text) {
  for (std::size_t k = 0; k < kKeyCount; ++k)
    if (kEventKeys[k] == text) return static_cast<int>(k);
  return -1;
}

// Where each key's value starts, found in one pass over the line: for a
// string key the first "key":" and for an integer key the first "key":, as
// a search for each pattern on its own finds it. Every quote may open such
// a pattern, and a key holds no quote, so the text up to the next quote is
// the only key that can start there.
void FindEventValues(std::string_view line, std::size_t (&valueAt)[kKeyCount]) {
  for (std::size_t& at : valueAt) at = std::string_view::npos;
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  const char* open = static_cast<const char*>(std::memchr(begin, '"', line.size()));
  while (open != nullptr) {
    const char* close = static_cast<const char*>(std::memchr(open + 1, '"', end - open - 1));
    if (close == nullptr) break;
    if (end - close > 1 && close[1] == ':') {
      const int key = EventKeyIndex(std::string_view(open + 1, close - open - 1));
      if (key >= 0 && valueAt[key] == std::string_view::npos) {
        const std::size_t afterColon = close + 2 - begin;
        if (static_cast<std::size_t>(key) >= kStringKeys) {
          valueAt[key] = afterColon;
        } else if (end - close > 2 && close[2] == '"') {
          valueAt[key] = afterColon + 1;
        }
      }
    }
    open = close;
  }
}

}  // namespace

bool JsonStringField(std::string_view line, std::string_view key, std::string& out) {
  std::size_t k = ValueStart(line, key, true);
  if (k == std::string_view::npos) return false;
  std::string value;
  if (!DecodeStringAt(line, k, value)) return false;
  out = std::move(value);
  return true;
}

bool JsonIntField(std::string_view line, std::string_view key, std::int64_t& out) {
  std::size_t k = ValueStart(line, key, false);
  if (k == std::string_view::npos) return false;
  return DecodeIntAt(line, k, out);
}

void ParseArcEventInto(std::string_view line, ArcEvent& event) {
  event.line.assign(line.data(), line.size());
  std::size_t valueAt[kKeyCount];
  FindEventValues(line, valueAt);
  std::string* const strings[kStringKeys] = {&event.op, &event.phase, &event.file, &event.name, &event.msg};
  for (std::size_t k = 0; k < kStringKeys; ++k) {
    std::string& field = *strings[k];
    field.clear();
    if (valueAt[k] != std::string_view::npos && !DecodeStringAt(line, valueAt[k], field)) field.clear();
  }
  struct IntegerField {
    std::int64_t* field;
    std::int64_t absent;
  } const integers[] = {{&event.i, 0},    {&event.n, 0},      {&event.bytes, 0},
                        {&event.size, 0}, {&event.csize, -1}, {&event.mtime, 0}};
  for (std::size_t k = 0; k < std::size(integers); ++k) {
    *integers[k].field = integers[k].absent;
    const std::size_t at = valueAt[kStringKeys + k];
    if (at != std::string_view::npos) DecodeIntAt(line, at, *integers[k].field);
  }
}

ArcEvent ParseArcEvent(std::string_view line) {
  ArcEvent event;
  ParseArcEventInto(line, event);
  return event;
}

}  // namespace qbzip
