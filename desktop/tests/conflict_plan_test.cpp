// Planning collisions into engine runs, down to the exact argument vectors,
// and the --only lists split under the command-line limit.
#include "desktop/jobs/conflict_plan.h"
#include "desktop/jobs/engine_command_split.h"
#include "desktop/jobs/extract_arguments.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qbzip {
namespace {

using Names = std::vector<std::wstring>;
using Vectors = std::vector<Names>;

// One scripted answer to a collision question. The fake answer source hands these out in list
// order, one per question.
struct Reply {
  const wchar_t* action;
  bool applyToAll = false;
  bool cancel = false;
};

// One row of the planning table: what goes in, the answers given, and what must come out. An empty
// policy stands for a cancelled plan, as the test expects plan.cancel exactly when policy is
// empty.
struct PlanCase {
  const char* what;
  Names entries;       // the caller's list; also what the plan is made from
  // Only the list given to RunsOfPlan depends on this. Planning gets the entries either way.
  bool allEntries;     // the caller meant every entry (passes no list)
  std::wstring stripRoot;
  // Matched against names already cut below the strip root: with root "top" the row lists
  // docs/a.txt, not top/docs/a.txt.
  std::set<std::wstring> existing;  // target names that are files at the destination
  std::vector<Reply> replies;
  std::wstring policy;
  Names skipped;
  Vectors runs;  // the engine's argument vectors, in order
  // The count shown with each question, the current collision included. Two collisions asked one
  // by one give 2, 1; an answer applied to all at the first leaves just 2.
  std::vector<int> remainingAsked;
};

// The space must come through inside one argument with no quotes added, since argument vectors are
// compared here and not a command line.
const std::wstring kArchive = L"C:\\in\\a b.zip";
const std::wstring kDest = L"C:\\out";

// Puts the arguments common to the expected runs in front of the ones a row is about, so
// Extract({}) is a run over the whole archive.
Names Extract(std::initializer_list<std::wstring> tail) {
  Names args = {L"extract", L"--in", kArchive, L"--dest", kDest};
  args.insert(args.end(), tail);
  return args;
}

// Each row goes through the whole chain: PlanConflicts with a faked scan and faked answers,
// RunsOfPlan, then ExtractArguments. A change in any of the three shows up as a different argument
// vector.
TEST(ConflictPlan, PlansAnswersIntoEngineRuns) {
  const PlanCase cases[] = {
      {"no collision: one plain run over everything",
       {L"a.txt", L"d/"}, true, L"", {}, {}, L"plain", {}, {Extract({})}, {}},
      {"overwrite one, skip another: the rest first, then the overwritten",
       {L"a.txt", L"b.txt", L"c.txt", L"d/", L"d/e.txt"}, true, L"", {L"a.txt", L"b.txt"},
       {{L"overwrite"}, {L"skip"}}, L"mixed", {L"b.txt"},
       {Extract({L"--only", L"c.txt", L"--only", L"d/", L"--only", L"d/e.txt"}),
        Extract({L"--overwrite", L"--only", L"a.txt"})},
       {2, 1}},
      {"every collision overwritten: one run, no --only",
       {L"a.txt", L"b.txt", L"c.txt"}, true, L"", {L"a.txt", L"b.txt"}, {{L"overwrite"}, {L"overwrite"}},
       L"overwriteAll", {}, {Extract({L"--overwrite"})}, {2, 1}},
      {"overwrite applied to all from the first answer",
       {L"a.txt", L"b.txt"}, true, L"", {L"a.txt", L"b.txt"}, {{L"overwrite", true}}, L"overwriteAll", {},
       {Extract({L"--overwrite"})}, {2}},
      {"rename and rename: the engine numbers both, one plain run",
       {L"a.txt", L"b.txt"}, true, L"", {L"a.txt", L"b.txt"}, {{L"rename"}, {L"rename"}}, L"plain", {},
       {Extract({})}, {2, 1}},
      {"overwrite and rename: the renamed one goes with the rest",
       {L"a.txt", L"b.txt", L"c.txt"}, true, L"", {L"a.txt", L"b.txt"}, {{L"overwrite"}, {L"rename"}}, L"mixed",
       {}, {Extract({L"--only", L"b.txt", L"--only", L"c.txt"}), Extract({L"--overwrite", L"--only", L"a.txt"})},
       {2, 1}},
      {"skip for all at the first of three: no further question",
       {L"a", L"b", L"c", L"new", L"dir/"}, true, L"", {L"a", L"b", L"c"}, {{L"skip", true}}, L"mixed",
       {L"a", L"b", L"c"}, {Extract({L"--only", L"new", L"--only", L"dir/"})}, {3}},
      {"skip for all when every entry collides: nothing runs",
       {L"a", L"b"}, true, L"", {L"a", L"b"}, {{L"skip", true}}, L"mixed", {L"a", L"b"}, {}, {2}},
      {"cancel at the second question cancels the plan",
       {L"a", L"b", L"c"}, true, L"", {L"a", L"b"}, {{L"overwrite"}, {L"", false, true}}, L"", {}, {}, {2, 1}},
      {"a selection: the plain run names it",
       {L"a", L"b"}, false, L"", {}, {}, L"plain", {}, {Extract({L"--only", L"a", L"--only", L"b"})}, {}},
      {"a selection whose one collision is overwritten: one run with its --only list",
       {L"a", L"b"}, false, L"", {L"a"}, {{L"overwrite"}}, L"overwriteAll", {},
       {Extract({L"--overwrite", L"--only", L"a", L"--only", L"b"})}, {1}},
      {"strip root: scanned below it, the root itself neither scanned nor listed",
       {L"top/", L"top/docs/a.txt", L"top/b.txt", L"other/b.txt"}, true, L"top", {L"docs/a.txt"},
       {{L"skip"}}, L"mixed", {L"top/docs/a.txt"},
       {Extract({L"--strip-root", L"top", L"--only", L"top/b.txt", L"--only", L"other/b.txt"})}, {1}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> remainingAsked;
    Names scanned;
    std::size_t reply = 0;
    // Stands in for the disk: a target collides when the row lists it. Hits keep the order of the
    // targets, which is what ties the first reply to the first colliding entry.
    const ConflictScan scan = [&](const Names& targets) {
      scanned = targets;
      std::vector<ConflictHit> hits;
      for (const std::wstring& t : targets) {
        if (c.existing.count(t) != 0) hits.push_back({t, 10, 0});
      }
      return hits;
    };
    // The count is recorded before the reply is looked up, so a question too many also shows in
    // remainingAsked.
    const ConflictAnswerSource answer = [&](const ConflictHit&, std::int32_t remaining) {
      remainingAsked.push_back(remaining);
      EXPECT_LT(reply, c.replies.size());
      // EXPECT_LT reports a surplus question but does not stop, so this keeps the read inside the
      // list. Answering with a cancel ends the plan instead of provoking more questions.
      if (reply >= c.replies.size()) return ConflictAnswer{true, L"", false};
      const Reply& r = c.replies[reply++];
      return ConflictAnswer{r.cancel, r.action, r.applyToAll};
    };
    const ConflictPlan plan = PlanConflicts(c.entries, c.stripRoot, scan, answer);
    EXPECT_EQ(plan.cancel, c.policy.empty());
    EXPECT_EQ(plan.policy, c.policy);
    EXPECT_EQ(plan.skipped, c.skipped);
    EXPECT_EQ(remainingAsked, c.remainingAsked);

    Vectors runs;
    // An empty list means everything. With policy overwriteAll it gives a single --overwrite run
    // without --only, while a selection of a and b gives the same run with both names listed.
    for (const ExtractRunSpec& run : RunsOfPlan(plan, c.allEntries ? Names() : c.entries)) {
      runs.push_back(ExtractArguments(kArchive, kDest, run.only, c.stripRoot, run.overwrite, L""));
    }
    EXPECT_EQ(runs, c.runs);
  }
}

// Four entries give two targets: top/x becomes x, top/ is the strip root itself and has no target,
// and the two spellings of a/b share one.
TEST(ConflictPlan, ScansEachTargetOnceWithTheLastEntryForIt) {
  // "a\b" and "a/b" land on one file; the later entry is the one skipped.
  Names scanned;
  const ConflictPlan plan = PlanConflicts(
      {L"top/x", L"a\\b", L"a/b", L"top/"}, L"top",
      [&](const Names& targets) {
        scanned = targets;
        return std::vector<ConflictHit>{{L"a/b", 1, 0}};
      },
      [](const ConflictHit&, std::int32_t) { return ConflictAnswer{false, L"skip", false}; });
  EXPECT_EQ(scanned, (Names{L"x", L"a/b"}));
  EXPECT_EQ(plan.policy, L"mixed");
  EXPECT_EQ(plan.skipped, (Names{L"a/b"}));
  // Only the entry that stood for the target is skipped. The other spelling stays in the rest, and
  // top/ is in neither list because it has no target.
  EXPECT_EQ(plan.restList, (Names{L"top/x", L"a\\b"}));
}

// The root must match a whole first path part, case included, so topx/a and Top/a stay as they
// are. Below a matching root, backslashes become slashes (top\d\a.txt gives d/a.txt); without a
// root they are kept. The root itself gives an empty name.
TEST(ConflictPlan, TargetNameBelowTheStripRoot) {
  const struct {
    const wchar_t* entry;
    const wchar_t* root;
    const wchar_t* target;
  } cases[] = {
      {L"top/a.txt", L"", L"top/a.txt"},     {L"top\\a.txt", L"", L"top\\a.txt"},
      {L"top/a.txt", L"top", L"a.txt"},      {L"top\\d\\a.txt", L"top", L"d/a.txt"},
      {L"top", L"top", L""},                 {L"top/", L"top", L""},
      {L"topx/a", L"top", L"topx/a"},        {L"Top/a", L"top", L"Top/a"},
      {L"other/b.txt", L"top", L"other/b.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(TargetNameOf(c.entry, c.root), c.target) << c.entry << " " << c.root;
}

// Options have a fixed order, and every entry gets its own --only, so a name with a space such as
// "y z" needs no separator or escaping.
TEST(ExtractArguments, PasswordStripRootOverwriteAndOnlyInOrder) {
  EXPECT_EQ(ExtractArguments(L"a.zip", L"D:\\o", {L"x", L"y z"}, L"photos", true, L"pw"),
            (Names{L"extract", L"--in", L"a.zip", L"--dest", L"D:\\o", L"--password", L"pw", L"--strip-root",
                   L"photos", L"--overwrite", L"--only", L"x", L"--only", L"y z"}));
  // ":" as the engine refuses it: a drive ("C:") or a stream name ("top:x").
  for (const wchar_t* unusable : {L"", L".", L"..", L"a/b", L"a\\b", L"C:", L"top:x"}) {
    // A root that cannot be used drops the option together with its value, and the run still goes
    // ahead. The empty password, empty list and false overwrite add nothing either, which leaves
    // the bare extract arguments.
    EXPECT_EQ(ExtractArguments(L"a.zip", L"o", {}, unusable, false, L""),
              (Names{L"extract", L"--in", L"a.zip", L"--dest", L"o"}))
        << unusable;
  }
}

// A trailing separator is ignored before the last part is cut off. A drive root keeps its
// backslash, because "C:" alone would mean the current folder on that drive, and a bare file name
// gives "." rather than an empty path.
TEST(ExtractArguments, ParentFolderOfAnArchive) {
  const struct {
    const wchar_t* path;
    const wchar_t* folder;
  } cases[] = {
      {L"C:\\w\\a.zip", L"C:\\w"}, {L"C:\\w\\a.zip\\", L"C:\\w"}, {L"C:/w/a.zip", L"C:/w"},
      {L"C:\\a.zip", L"C:\\"},     {L"a.zip", L"."},             {L"\\a.zip", L"\\"},
      {L"\\\\srv\\share\\a.zip", L"\\\\srv\\share"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParentFolderOf(c.path), c.folder) << c.path;
}

TEST(EngineCommandSplit, CommandLineLengthFollowsTheQuotingAndMovesThePassword) {
  const struct {
    Names args;
    std::size_t length;  // after "e" and a space
  } cases[] = {
      {{L"plain"}, 5},
      {{L""}, 2},
      {{L"a b"}, 5},
      {{L"a\\\"b"}, 8},        // "a\\\"b"
      {{L"c:\\x y\\"}, 10},    // "c:\x y\\"
      {{L"a\\\\b"}, 4},        // no quoting: backslashes stay
      {{L"x", L"--password", L"pw"}, 18},  // x --password-stdin
      {{L"x", L"--password"}, 12},
      {{L"x", L"--only", L"--password", L"pw"}, 22},  // an entry of that name stays
  };
  // The two ones are the engine name "e" and the space after it. The terminator is not part of
  // this length.
  for (const auto& c : cases) EXPECT_EQ(EngineCommandLineLength(L"e", c.args), 1 + 1 + c.length);
}

// A command fits when its length without the terminator is below the limit. Two names make 9 + 24
// = 33, which is below 34 but not below 33, so one character less puts each name in a group of its
// own.
TEST(EngineCommandSplit, GroupsFillUpToTheLimitInOrder) {
  // "e extract" is 9 characters; each " --only aaaa" adds 12; the terminator 1.
  const Names names = {L"aaaa", L"bbbb", L"cccc", L"dddd", L"eeee"};
  const struct {
    std::size_t limit;
    Vectors groups;
  } cases[] = {
      {9 + 1 + 24, {{L"aaaa", L"bbbb"}, {L"cccc", L"dddd"}, {L"eeee"}}},
      {9 + 1 + 23, {{L"aaaa"}, {L"bbbb"}, {L"cccc"}, {L"dddd"}, {L"eeee"}}},
      {9 + 1 + 60, {names}},
      {5, {{L"aaaa"}, {L"bbbb"}, {L"cccc"}, {L"dddd"}, {L"eeee"}}},  // none fits: each alone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitOnlyRuns(L"e", {L"extract"}, names, L"--only", c.limit), c.groups) << c.limit;
  }
  // An empty list gives one empty group, not zero groups, so a run without --only still takes
  // place.
  EXPECT_EQ(SplitOnlyRuns(L"e", {L"extract"}, {}), Vectors{Names{}});
}

// Each entry costs 40 characters here: " --only " is 8 and the 30-character name gets two quotes
// for its spaces. The 3000 entries therefore need 120,000 characters.
TEST(EngineCommandSplit, ThousandsOfEntriesRunInPartsThatEachFit) {
  const std::wstring engine = L"C:\\Program Files\\Quorbit Zip\\bin\\quorbit-arc.exe";
  Names only;
  for (int k = 0; k < 3000; ++k) {
    std::wstring name = L"folder " + std::to_wstring(k) + L"/file name.txt";
    // The longest name is 25 characters, so this only pads. Equal lengths make every pair cost the
    // same.
    name.resize(30, L'x');
    only.push_back(name);
  }
  const Vectors runs = ExtractArgumentRuns(engine, L"C:\\in\\big.zip", L"C:\\out dir\\", only, L"", false, L"secret");
  ASSERT_GE(runs.size(), 3u);
  Names joined;
  for (const Names& args : runs) {
    // Each part is an engine run of its own, so all seven leading arguments, the password too,
    // must be repeated in it.
    const Names fixed = {L"extract", L"--in", L"C:\\in\\big.zip", L"--dest", L"C:\\out dir\\", L"--password",
                         L"secret"};
    // Stops here if a part has no entries, which also keeps the comparison below from reading past
    // the end of args.
    ASSERT_GT(args.size(), fixed.size());
    EXPECT_TRUE(std::equal(fixed.begin(), fixed.end(), args.begin()));
    EXPECT_LT(EngineCommandLineLength(engine, args), kCommandLineLimit);
    for (std::size_t k = fixed.size(); k < args.size(); k += 2) {
      EXPECT_EQ(args[k], L"--only");
      joined.push_back(args[k + 1]);
    }
  }
  // No entry may be lost, repeated or moved by the split.
  EXPECT_EQ(joined, only);
  // Every part but the last is full: one more pair would not have fitted.
  for (std::size_t r = 0; r + 1 < runs.size(); ++r) {
    Names more = runs[r];
    more.push_back(L"--only");
    // Index 8 is the next part's first entry: the fixed arguments take 0 to 6 and its --only is at
    // 7.
    more.push_back(runs[r + 1][8]);
    EXPECT_GE(EngineCommandLineLength(engine, more), kCommandLineLimit);
  }
  // A short list stays one run.
  EXPECT_EQ(ExtractArgumentRuns(engine, L"a.zip", L"o", {L"x"}, L"", true, L"").size(), 1u);
}

}  // namespace
}  // namespace qbzip
