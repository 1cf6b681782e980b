// The small JSON reader of the update manifest. It reads exactly the subset
// the manifest may use: strings without \u escapes (bytes from 0x20 up are
// taken as they are, UTF-8 undecoded), whole 64-bit integers without
// fractions or exponents, true/false/null, and objects and arrays nested at
// most a few levels. Anything else fails, so a manifest outside the subset is
// refused instead of being read in some other way.
//
// Every operation moves the cursor; after a failure the cursor is left where
// it stopped and the caller gives up on the whole text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace qbzip {

struct JsonCursor {
  const unsigned char* data = nullptr;
  std::size_t length = 0;
  std::size_t index = 0;
};

// Skips space, tab, line feed and carriage return (a byte-order mark is not
// white space).
void JsonSkipSpace(JsonCursor& cursor);
// Consumes `c` after white space; fails without consuming anything else.
bool JsonExpect(JsonCursor& cursor, char c);
// Largest magnitude accepted: 9223372036854775799.
bool JsonReadInt(JsonCursor& cursor, std::int64_t& value);
bool JsonReadString(JsonCursor& cursor, std::string& value);
// Skips one value; fails when `depth` exceeds 4.
bool JsonSkipValue(JsonCursor& cursor, int depth);
// Reads one object whose text members go to `texts` and integer members to
// `integers`; members of other types are skipped. A name given twice fails.
bool JsonReadFlatObject(JsonCursor& cursor, std::map<std::string, std::string>& texts,
                        std::map<std::string, std::int64_t>& integers);

}  // namespace qbzip
