// The desktop's reading of event lines against the engine's own writers.
#include "desktop/jobs/arc_event.h"
#include "engine/events.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace qbzip {
namespace {

// Names that need every kind of escape the engine writes.
const char* const kHardTexts[] = {
    "plain.txt",
    "say \"hi\".txt",
    "back\\slash\\",
    "tab\there",
    "ctrl\x01one\x1f\x7f",
    "line\nfeed\r",
    "\xed\x95\x9c\xea\xb8\x80/\xed\x8c\x8c\xec\x9d\xbc.txt",  // 한글/파일.txt
    "emoji \xf0\x9f\x98\x80",
    "\\u0041 is not an escape here",
    "",
};

TEST(ArcEvent, EveryFieldOfTheEnginesLinesComesBackEqual) {
  for (const char* text : kHardTexts) {
    SCOPED_TRACE(text);
    const std::string entryLine = EntryLine(text, 1234567890123, 77, 1700000000);
    ArcEvent entry = ParseArcEvent(entryLine);
    EXPECT_EQ(entry.op, "entry");
    EXPECT_EQ(entry.name, text);
    EXPECT_EQ(entry.size, 1234567890123);
    EXPECT_EQ(entry.csize, 77);
    EXPECT_EQ(entry.mtime, 1700000000);
    EXPECT_EQ(entry.line, entryLine);

    ArcEvent progress = ParseArcEvent(ProgressLine("extract", 65, 300, text, -5));
    EXPECT_EQ(progress.op, "progress");
    EXPECT_EQ(progress.phase, "extract");
    EXPECT_EQ(progress.file, text);
    EXPECT_EQ(progress.i, 65);
    EXPECT_EQ(progress.n, 300);
    EXPECT_EQ(progress.bytes, -5);
    EXPECT_EQ(progress.name, "");

    ArcEvent error = ParseArcEvent(ErrorLine(text));
    EXPECT_EQ(error.op, "error");
    EXPECT_EQ(error.msg, text);
  }
}

TEST(ArcEvent, AbsentKeysKeepTheirDefaults) {
  // The engine leaves out csize when unknown and mtime when not positive.
  ArcEvent entry = ParseArcEvent(EntryLine("a", 0, -1, 0));
  EXPECT_EQ(entry.csize, -1);
  EXPECT_EQ(entry.mtime, 0);

  ArcEvent done = ParseArcEvent(DoneLine());
  EXPECT_EQ(done.op, "done");
  EXPECT_EQ(done.csize, -1);
  for (std::int64_t value : {done.size, done.mtime, done.i, done.n, done.bytes}) EXPECT_EQ(value, 0);
  EXPECT_TRUE(done.name.empty() && done.file.empty() && done.phase.empty() && done.msg.empty());
}

// The whole-line decoding finds each key where the per-key search finds it,
// however keys repeat, hide in values or carry the other kind of value; and
// a record used again keeps nothing of the line before.
TEST(ArcEvent, WholeLineDecodingAgreesWithThePerKeySearch) {
  const char* const lines[] = {
      R"({"op":"entry","name":"a","size":5,"csize":3,"mtime":9})",
      R"({"size":1,"op":"entry","size":2,"name":"first","name":"second"})",  // the first of each wins
      R"({"op":5,"op":"late"})",                     // a string key skips a non-string value
      R"({"size":"7","size":8})",                    // an integer key takes the first, even a string
      R"({"name":"say \"size\":9 \\","msg":"m"})",   // escaped quotes inside a value hide no key
      R"({"name":"x\":1,\"i\":3","i":4})",
      R"({"file":"f","phase":"p","bytes":-3,"n":2,"i":1,"ok":true})",
      R"({"nam":"no","names":"no","":"","name" :"spaced"})",
      R"({"name":"unclosed)",
      R"({"csize":)",
      R"(not json at all "op":"x")",
      R"()",
  };
  // Each field beside its key, so that the expected record is read key by key.
  struct StringKey {
    const char* key;
    std::string ArcEvent::*field;
  } const stringKeys[] = {{"op", &ArcEvent::op},     {"phase", &ArcEvent::phase}, {"file", &ArcEvent::file},
                          {"name", &ArcEvent::name}, {"msg", &ArcEvent::msg},     {"line", &ArcEvent::line}};
  struct IntegerKey {
    const char* key;
    std::int64_t ArcEvent::*field;
  } const integerKeys[] = {{"i", &ArcEvent::i},       {"n", &ArcEvent::n},         {"bytes", &ArcEvent::bytes},
                           {"size", &ArcEvent::size}, {"csize", &ArcEvent::csize}, {"mtime", &ArcEvent::mtime}};
  ArcEvent reused;
  ParseArcEventInto(R"({"op":"entry","phase":"p","file":"f","name":"n","msg":"m","i":1,"n":2,"bytes":3,"size":4,"csize":5,"mtime":6})",
                    reused);
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    ArcEvent expected;
    for (const StringKey& k : stringKeys) JsonStringField(line, k.key, expected.*k.field);
    expected.line = line;
    for (const IntegerKey& k : integerKeys) JsonIntField(line, k.key, expected.*k.field);
    ParseArcEventInto(line, reused);
    for (const ArcEvent& got : {ParseArcEvent(line), reused}) {
      for (const StringKey& k : stringKeys) EXPECT_EQ(got.*k.field, expected.*k.field) << k.key;
      for (const IntegerKey& k : integerKeys) EXPECT_EQ(got.*k.field, expected.*k.field) << k.key;
    }
  }
}

TEST(ArcEvent, StringFieldRules) {
  struct Case {
    const char* line;
    bool found;
    const char* value;
  } cases[] = {
      {R"({"name":"a\/b"})", true, "a/b"},               // any other escaped character is itself
      {R"({"name":"\u00e9\u0001"})", true, "\xc3\xa9\x01"},
      {R"({"name":"\ud83d\ude00"})", true, "\xf0\x9f\x98\x80"},  // a surrogate pair is one character
      {R"({"name":"\ud83d"})", true, "\xef\xbf\xbd"},     // a lone surrogate
      {R"({"name":"\u12"})", true, "u12"},               // not four hex digits: the "u" stays
      {R"({"name":"open)", false, "unchanged"},
      {R"({"name":"ends\)", false, "unchanged"},
      {R"({"name": "spaced"})", false, "unchanged"},      // only the engine's exact form
      {R"({"other":"x"})", false, "unchanged"},
      {R"({"op":"x","name":"later"})", true, "later"},   // keys in any order
  };
  for (const Case& c : cases) {
    std::string value = "unchanged";
    EXPECT_EQ(JsonStringField(c.line, "name", value), c.found) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

TEST(ArcEvent, IntegerFieldRules) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* line;
    bool found;
    std::int64_t value;
  } cases[] = {
      {R"({"size":42})", true, 42},
      {R"({"size":  -7})", true, -7},
      {R"({"size":99999999999999999999})", true, kMax},
      {R"({"size":-99999999999999999999})", true, kMin},
      {R"({"size":"42"})", false, 123},
      {R"({"size":x})", false, 123},
      {R"({"size":)", false, 123},
  };
  for (const Case& c : cases) {
    std::int64_t value = 123;
    EXPECT_EQ(JsonIntField(c.line, "size", value), c.found) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

}  // namespace
}  // namespace qbzip
