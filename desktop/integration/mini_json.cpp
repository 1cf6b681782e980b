/*
 * Reads JSON by recursive descent over a byte cursor that all the functions share and move
 * forward. JsonReadFlatObject is the entry for one object: it sorts strings and integers into two
 * maps and hands other values to JsonSkipValue, which checks and drops them, calling itself
 * through SkipObject and SkipArray with a growing depth. A failure anywhere returns false through
 * all the levels.
 */
#include "desktop/integration/mini_json.h"

#include <cstring>
#include <set>

namespace qbzip {

namespace {

constexpr int kMaxSkipDepth = 4;

bool AtEnd(const JsonCursor& cursor) { return cursor.index >= cursor.length; }

unsigned char Peek(const JsonCursor& cursor) { return cursor.data[cursor.index]; }

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The literal compared as a prefix: the byte after it is the surrounding
// reader's to judge.
bool SkipLiteral(JsonCursor& cursor, const char* literal) {
  const std::size_t size = std::strlen(literal);
  // The index never passes the length, so this subtraction cannot wrap around.
  if (cursor.length - cursor.index < size) return false;
  if (std::memcmp(cursor.data + cursor.index, literal, size) != 0) return false;
  cursor.index += size;
  return true;
}

// The empty object is handled first, since the loop demands a name. That also refuses a trailing
// comma: after {"a":1, the next token must be a string.
bool SkipObject(JsonCursor& cursor, int depth) {
  if (!JsonExpect(cursor, '{')) return false;
  if (JsonExpect(cursor, '}')) return true;
  std::string name;
  for (;;) {
    if (!JsonReadString(cursor, name) || !JsonExpect(cursor, ':')) return false;
    if (!JsonSkipValue(cursor, depth + 1)) return false;
    if (JsonExpect(cursor, ',')) continue;
    return JsonExpect(cursor, '}');
  }
}

// A trailing comma fails here too: in [1,] the closing bracket is taken for a value, and the
// integer reader refuses it.
bool SkipArray(JsonCursor& cursor, int depth) {
  if (!JsonExpect(cursor, '[')) return false;
  if (JsonExpect(cursor, ']')) return true;
  for (;;) {
    if (!JsonSkipValue(cursor, depth + 1)) return false;
    if (JsonExpect(cursor, ',')) continue;
    return JsonExpect(cursor, ']');
  }
}

}  // namespace

void JsonSkipSpace(JsonCursor& cursor) {
  while (!AtEnd(cursor)) {
    const unsigned char c = Peek(cursor);
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++cursor.index;
  }
}

// A mismatch leaves the byte in place, so callers can test for a comma and then for a closing
// bracket at the same position.
bool JsonExpect(JsonCursor& cursor, char c) {
  JsonSkipSpace(cursor);
  if (AtEnd(cursor) || Peek(cursor) != static_cast<unsigned char>(c)) return false;
  ++cursor.index;
  return true;
}

bool JsonReadInt(JsonCursor& cursor, std::int64_t& value) {
  JsonSkipSpace(cursor);
  bool negative = false;
  if (!AtEnd(cursor) && Peek(cursor) == '-') {
    negative = true;
    ++cursor.index;
  }
  if (AtEnd(cursor) || !IsDigit(Peek(cursor))) return false;
  // Checked before each further digit: 9223372036854775799 passes because its first 18 digits
  // equal the limit below, while 9223372036854775800 is refused because they exceed it by one.
  std::int64_t magnitude = 0;
  while (!AtEnd(cursor) && IsDigit(Peek(cursor))) {
    // Keeps every accepted magnitude, negated or not, inside 64 bits.
    if (magnitude > 922337203685477579LL) return false;
    magnitude = magnitude * 10 + (Peek(cursor) - '0');
    ++cursor.index;
  }
  // Any other byte is left for the caller: 12x reads as 12, and the caller then fails on the x.
  if (!AtEnd(cursor)) {
    const unsigned char next = Peek(cursor);
    if (next == '.' || next == 'e' || next == 'E') return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

// The value is cleared once the opening quote is found, so a later failure can leave part of the
// text in it.
bool JsonReadString(JsonCursor& cursor, std::string& value) {
  JsonSkipSpace(cursor);
  if (AtEnd(cursor) || Peek(cursor) != '"') return false;
  ++cursor.index;
  value.clear();
  while (!AtEnd(cursor)) {
    const unsigned char c = Peek(cursor);
    ++cursor.index;
    if (c == '"') return true;
    // Raw control bytes, line feeds included, are refused. The comparison is unsigned, so UTF-8
    // bytes from 0x80 up pass.
    if (c < 0x20) return false;
    if (c != '\\') {
      value.push_back(static_cast<char>(c));
      continue;
    }
    if (AtEnd(cursor)) return false;
    const unsigned char escaped = Peek(cursor);
    ++cursor.index;
    switch (escaped) {
      case '"': value.push_back('"'); break;
      case '\\': value.push_back('\\'); break;
      case '/': value.push_back('/'); break;
      case 'b': value.push_back('\b'); break;
      case 'f': value.push_back('\f'); break;
      case 'n': value.push_back('\n'); break;
      case 'r': value.push_back('\r'); break;
      case 't': value.push_back('\t'); break;
      default: return false;  // \u included: the manifest never needs it
    }
  }
  return false;
}

// The depth is tested before the value's type, so a plain number nested too deep fails as well.
bool JsonSkipValue(JsonCursor& cursor, int depth) {
  if (depth > kMaxSkipDepth) return false;
  JsonSkipSpace(cursor);
  if (AtEnd(cursor)) return false;
  switch (Peek(cursor)) {
    case '"': {
      std::string ignored;
      return JsonReadString(cursor, ignored);
    }
    case '{': return SkipObject(cursor, depth);
    case '[': return SkipArray(cursor, depth);
    case 't': return SkipLiteral(cursor, "true");
    case 'f': return SkipLiteral(cursor, "false");
    case 'n': return SkipLiteral(cursor, "null");
    default: {
      std::int64_t ignored = 0;
      return JsonReadInt(cursor, ignored);
    }
  }
}

// Stops right after the closing brace; what follows is the caller's to check. Both maps are
// emptied first, but after a failure they may hold the members read so far.
bool JsonReadFlatObject(JsonCursor& cursor, std::map<std::string, std::string>& texts,
                        std::map<std::string, std::int64_t>& integers) {
  texts.clear();
  integers.clear();
  if (!JsonExpect(cursor, '{')) return false;
  if (JsonExpect(cursor, '}')) return true;
  std::string name;
  // Names of skipped members too: an entry with a name given twice is
  // ambiguous whatever the type of its values.
  std::set<std::string> names;
  for (;;) {
    if (!JsonReadString(cursor, name) || !JsonExpect(cursor, ':')) return false;
    if (!names.insert(name).second) return false;
    JsonSkipSpace(cursor);
    if (AtEnd(cursor)) return false;
    const unsigned char first = Peek(cursor);
    if (first == '"') {
      std::string text;
      if (!JsonReadString(cursor, text)) return false;
      texts.emplace(name, std::move(text));
    } else if (first == '-' || IsDigit(first)) {
      std::int64_t number = 0;
      if (!JsonReadInt(cursor, number)) return false;
      integers.emplace(name, number);
    } else {
      // Members start at depth 2, so [[1]] passes with the number at depth 4, while [[[1]]] puts
      // it at 5 and fails.
      if (!JsonSkipValue(cursor, 2)) return false;
    }
    if (JsonExpect(cursor, ',')) continue;
    return JsonExpect(cursor, '}');
  }
}

}  // namespace qbzip
