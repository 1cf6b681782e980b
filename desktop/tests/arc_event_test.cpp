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
