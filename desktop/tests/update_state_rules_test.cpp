/*
 * Checks, on plain strings alone, how the stored version text and the current version decide the
 * rewrite and the notice, and how a log line is put together.
 */
#include "desktop/integration/update_state_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace qbzip {
namespace {

TEST(LastVersion, RewriteAndNoticeTable) {
  struct Case {
    const char* name;
    std::string stored;
    std::string current;
    bool rewrite;
    bool notify;
    std::string previous;
  };
  // Any difference left after trimming line ends asks for a rewrite, but a notice also needs a
  // readable, lower previous version. 0.9.99 to 0.11.14 is a rise since 9 < 11 as numbers, though
  // as text it sorts the other way.
  const Case cases[] = {
      {"first run, no file", "", "0.11.14", true, false, ""},
      {"rise, CR LF", "0.11.13\r\n", "0.11.14", true, true, "0.11.13"},
      {"rise, several line ends", "0.11.13\n\r\n", "0.11.14", true, true, "0.11.13"},
      {"equal", "0.11.14\n", "0.11.14", false, false, "0.11.14"},
      {"equal without a line feed", "0.11.14", "0.11.14", false, false, "0.11.14"},
      {"downgrade", "0.12.0\n", "0.11.14", true, false, "0.12.0"},
      {"rise by value, not text", "0.9.99\n", "0.11.14", true, true, "0.9.99"},
      {"unreadable previous", "garbage\n", "0.11.14", true, false, "garbage"},
      {"both empty", "\r\n", "", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LastVersionStep step = PlanLastVersion(c.stored, c.current);
    EXPECT_EQ(step.rewrite, c.rewrite);
    EXPECT_EQ(step.fileText, c.rewrite ? c.current + "\n" : "");
    EXPECT_EQ(step.notify, c.notify);
    EXPECT_EQ(step.previous, c.previous);
    EXPECT_EQ(step.logDetail, c.notify ? c.previous + "->" + c.current : "");
  }
  // The next start after a rise shows nothing.
  const LastVersionStep after = PlanLastVersion(PlanLastVersion("0.11.13\r\n", "0.11.14").fileText, "0.11.14");
  // The first plan's text, "0.11.14\n", trims back to the current version, so the two compare
  // equal.
  EXPECT_FALSE(after.rewrite);
  EXPECT_FALSE(after.notify);
}

TEST(UpdateLogLine, DetailOnlyWhenGiven) {
  EXPECT_EQ(FormatUpdateLogLine(1800000000, "zip", "up-to-date", ""), "1800000000\tzip\tup-to-date\r\n");
  EXPECT_EQ(FormatUpdateLogLine(-5, "zip", "updated", "0.11.13->0.11.14"),
            "-5\tzip\tupdated\t0.11.13->0.11.14\r\n");
  // An empty second field keeps its tab, so later columns stay in place; an empty detail drops its
  // tab too.
  EXPECT_EQ(FormatUpdateLogLine(0, "", "no-persist", ""), "0\t\tno-persist\r\n");
}

}  // namespace
}  // namespace qbzip
