// One decoded event line of the engine. quorbit-arc reports on its standard
// output as one JSON object per line (keys op, phase, i, n, file, bytes,
// name, size, csize, mtime, msg, ok); the desktop reads only the keys below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qbzip {

struct ArcEvent {
  std::string op;
  std::string phase;
  std::string file;
  std::string name;
  std::int64_t size = 0;
  std::int64_t csize = -1;  // -1: the engine did not know it
  std::int64_t mtime = 0;
  std::int64_t i = 0;
  std::int64_t n = 0;
  std::int64_t bytes = 0;
  std::string msg;
  std::string line;  // the whole line as read, without its line end
};

// Decodes one line; keys may come in any order, absent keys keep the
// defaults above, other keys are ignored.
ArcEvent ParseArcEvent(std::string_view line);

// The same into an existing record, every field set anew; a reader of many
// lines keeps one record and so its strings' room.
void ParseArcEventInto(std::string_view line, ArcEvent& event);

// The string value of `key` ("key":"...") with \n, \r, \t and \uXXXX decoded
// (UTF-8 out; a surrogate pair gives one character) and any other escaped
// character taken as it is. False, `out` unchanged, when the key is missing
// or the value is not closed.
bool JsonStringField(std::string_view line, std::string_view key, std::string& out);

// The integer value of `key` ("key":123), clamped to 64 bits. False when the
// key is missing, its value is a string or holds no digit.
bool JsonIntField(std::string_view line, std::string_view key, std::int64_t& out);

}  // namespace qbzip
