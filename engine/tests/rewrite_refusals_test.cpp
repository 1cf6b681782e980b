// Delete and rename refuse before anything is written, and say why.
#include "engine/tests/write_fixtures.h"

#include <gtest/gtest.h>

namespace {


// Runs the delete and rename commands on small archives in a scratch folder and checks the exit
// code, the last output line and what is left on disk. SetUp builds the archives anew for each
// test, because one accepted delete changes the zip for good. A refusal has to leave the archive
// byte for byte as it was and no ".qb-" file beside it. The accepted cases sit next to the
// refusals to show where the line runs: a rename to the same name, a folder named twice, a
// complete list on standard input.
class RewriteRefusals : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "src/a", "file a");
    WriteFile(dir / "src/docs/x.txt", "x");
    WriteFile(dir / "src/docs/y.txt", "y");
    WriteFile(dir / "src/papers/z.txt", "z");
    zip = dir / "t.zip";
    ASSERT_EQ(RunKo({"add", "--out", zip, "--base", dir / "src", dir / "src"}).exitCode, 0);
    // A file "a" next to an entry "a/b" (written by hand: disks cannot hold both).
    ambiguous = dir / "amb.zip";
    WriteFile(dir / "amb/a/b", "b");
    ASSERT_EQ(RunKo({"add", "--out", ambiguous, "--base", dir / "amb", dir / "amb/a/b"}).exitCode, 0);
    // Appends the file "a" to the archive that already holds "a/b"; --out and --append name the
    // same file, so it is extended in place.
    ASSERT_EQ(RunKo({"add", "--out", ambiguous, "--append", ambiguous, "--base", dir / "src", dir / "src/a"}).exitCode, 0);
    ASSERT_EQ(RunKo({"add", "--password", "pw", "--out", dir / "enc.zip", "--base", dir / "src", dir / "src/a"}).exitCode, 0);
    ASSERT_EQ(RunKo({"add", "--format", "iso", "--out", dir / "t.iso", "--base", dir / "src", dir / "src/a"}).exitCode, 0);
    // Four leading bytes and 40 zero bytes under a .zip extension: the extension cannot be what
    // leads to the egg refusal in the table.
    WriteFile(dir / "egg.zip", std::string("EGGA") + std::string(40, '\0'));
    WriteFile(dir / "alz.zip", std::string("ALZ\x01", 4) + std::string(40, '\0'));
    const std::string bytes = ReadFile(zip);
    // The two pieces join to exactly the bytes of t.zip: for an odd size such as 401 the first
    // takes 200 and the second 201. Commands are given only the .001 name, yet the expected
    // message counts two pieces.
    WriteFile(dir / "cut.zip.001", bytes.substr(0, bytes.size() / 2));
    WriteFile(dir / "cut.zip.002", bytes.substr(bytes.size() / 2));
  }
  ScratchDir dir;
  std::string zip, ambiguous;
};

// Each row names the archive it must leave alone, which is not the zip in every row. Rows can
// share the archives because a refused command changes nothing.
TEST_F(RewriteRefusals, Table) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string archive;  // must be unchanged
  } cases[] = {
      {{"delete", "--in", zip}, "delete: --in 과 --only 가 필요합니다.", zip},
      {{"delete", "--in", zip, "--only", "./"}, "delete: --only 에 빈 이름이 있습니다.", zip},
      {{"delete", "--in", zip, "--only", "nope", "--only", "docs", "--only", "gone/"},
       "그 항목이 압축 파일 안에 없습니다(아무것도 지우지 않았습니다): nope, gone", zip},
      {{"delete", "--in", ambiguous, "--only", "a"},
       "같은 이름의 파일과 폴더가 함께 있어 어느 쪽인지 가릴 수 없습니다(아무것도 지우지 않았습니다): a", ambiguous},
      {{"delete", "--in", zip, "--only", "a", "--password", "pw"},
       "암호가 걸린 압축 파일은 항목을 지울 수 없습니다(다시 쓰면 암호가 사라집니다).", zip},
      {{"delete", "--in", dir / "enc.zip", "--only", "a"},
       "암호가 걸린 압축 파일은 항목을 지울 수 없습니다(다시 쓰면 암호가 사라집니다).", dir / "enc.zip"},
      {{"delete", "--in", dir / "t.iso", "--only", "a"}, "이 형식은 항목 삭제를 지원하지 않습니다(?).", dir / "t.iso"},
      {{"delete", "--in", dir / "egg.zip", "--only", "a"},
       "egg: `.egg` 는 아직 읽기 전용입니다 — «항목 삭제»는 할 수 없습니다.", dir / "egg.zip"},
      {{"delete", "--in", dir / "alz.zip", "--only", "a"},
       "alz: `.alz` 는 읽기 전용입니다 — «항목 삭제»는 할 수 없습니다.", dir / "alz.zip"},
      {{"delete", "--in", dir / "cut.zip.001", "--only", "a"},
       "분할 압축 파일(2조각)은 안의 항목을 고치거나 지울 수 없습니다. 먼저 하나로 푼 뒤 다시 압축해 주십시오.",
       dir / "cut.zip.001"},
      {{"rename", "--in", zip, "--from", "a"}, "rename: --in 과 --from, --to 가 필요합니다.", zip},
      {{"rename", "--in", zip, "--from", "./", "--to", "b"}, "rename: --from 이 비었습니다.", zip},
      {{"rename", "--in", zip, "--from", "nope", "--to", "b"}, "그 항목이 압축 파일 안에 없습니다: nope", zip},
      {{"rename", "--in", zip, "--from", "docs", "--to", "papers"}, "같은 이름이 이미 있습니다: papers", zip},
      {{"rename", "--in", zip, "--from", "docs/x.txt", "--to", "y.txt"}, "같은 이름이 이미 있습니다: y.txt", zip},
      {{"rename", "--in", ambiguous, "--from", "a", "--to", "c"},
       "같은 이름의 파일과 폴더가 함께 있어 어느 쪽인지 가릴 수 없습니다: a", ambiguous},
      {{"rename", "--in", dir / "enc.zip", "--from", "a", "--to", "c"},
       "암호가 걸린 압축 파일은 이름을 바꿀 수 없습니다(다시 쓰면 암호가 사라집니다).", dir / "enc.zip"},
      {{"rename", "--in", dir / "egg.zip", "--from", "a", "--to", "c"},
       "egg: `.egg` 는 아직 읽기 전용입니다 — «이름 바꾸기»는 할 수 없습니다.", dir / "egg.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Read before the command runs; afterwards there would be nothing to compare with.
    const std::string before = ReadFile(c.archive);
    ArcRun run = RunKo(c.args);
    EXPECT_EQ(run.exitCode, 1);
    // back() on an empty list is undefined, so a silent run has to stop the test here.
    ASSERT_FALSE(run.OutLines().empty());
    EXPECT_EQ(run.OutLines().back(), ExpectedErrorLine(c.message));
    // Compared inside EXPECT_TRUE so that a failure does not print two binary archives.
    EXPECT_TRUE(ReadFile(c.archive) == before);
    EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-"), 0);
  }
  // Covers both separators, the two dot names, a colon, a control character, wildcards, a quote,
  // angle brackets and a pipe. The source "a" exists, so the new name is what gets refused.
  for (const char* bad : {"a/b", "a\\b", ".", "..", "c:d", "tab\there", "star*", "q?", "quote\"", "<", ">", "pipe|"}) {
    ArcRun run = RunKo({"rename", "--in", zip, "--from", "a", "--to", bad});
    EXPECT_EQ(run.exitCode, 1) << bad;
    // rfind with position 0 matches only at the start of the line, which makes this a prefix test;
    // the text after the prefix is not compared.
    EXPECT_EQ(run.OutLines().back().rfind("{\"op\":\"error\",\"msg\":\"바꿀 수 없는 이름입니다: ", 0), 0u) << bad;
  }
}

// "docs/" and "docs" name the same folder once the trailing slash is dropped, so the rename
// succeeds with nothing to do.
TEST_F(RewriteRefusals, RenameToTheSameNameWritesNothing) {
  const auto before = std::filesystem::last_write_time(zip);
  ArcRun run = RunKo({"rename", "--in", zip, "--from", "docs/", "--to", "docs"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.OutLines().back(), "{\"op\":\"done\",\"ok\":true}");
  EXPECT_EQ(std::filesystem::last_write_time(zip), before);
}

// Both spellings name one folder, and the repeat must not turn into a "no such entry" refusal
// after the first has matched.
TEST_F(RewriteRefusals, DeleteAFolderAndDuplicates) {
  ArcRun run = RunKo({"delete", "--in", zip, "--only", "docs/", "--only", "docs"});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  // The closing progress line has i equal to n and an empty file name.
  EXPECT_NE(run.out.find("{\"op\":\"progress\",\"phase\":\"delete\",\"i\":3,\"n\":3,\"file\":\"\",\"bytes\":0}"),
            std::string::npos)
      << run.out;
  ArcRun list = RunKo({"list", "--in", zip});
  EXPECT_EQ(list.out.find("docs"), std::string::npos);
  EXPECT_NE(list.out.find("papers/z.txt"), std::string::npos);
}

// A delete's names on standard input count only when each ends in a NUL: a
// list its writer stopped in the middle of ("docs" cut from "docs/x.txt")
// is refused before anything is written.
TEST_F(RewriteRefusals, NamesFromStandardInputAreTakenWholeOrNotAtAll) {
  // Built by count, because a string made from the literal "\0" would stop at the NUL and be
  // empty.
  const std::string nul(1, '\0');
  const std::string cut =
      "표준입력으로 받은 이름 목록이 중간에 끊겼습니다(마지막 이름이 NUL 로 끝나지 않았습니다) — 아무것도 하지 "
      "않았습니다.";
  struct Ending {
    const char* what;
    std::string input;
    std::string refusal;  // empty: deleted
    const char* kept;     // an entry still listed afterwards
  } endings[] = {
      {"the last name cut short", "a" + nul + "docs", cut, "docs/x.txt"},
      {"no NUL at all", "docs", cut, "docs/x.txt"},
      {"cut inside a name after a whole one", "papers/z.txt" + nul + "do", cut, "papers/z.txt"},
      {"nothing at all", "", "delete: --in 과 --only 가 필요합니다.", "a"},
      {"every name ended", "a" + nul + "docs" + nul, "", "papers/z.txt"},
  };
  // The rows share one zip, and the row that is accepted rewrites it, so every row starts by
  // putting these bytes back.
  const std::string before = ReadFile(zip);
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.what);
    WriteFile(zip, before);
    ArcRunOptions options;
    options.stdinText = ending.input;
    ArcRun run = RunKo({"delete", "--in", zip, "--only-stdin"}, options);
    ASSERT_FALSE(run.OutLines().empty());
    ArcRun list = RunKo({"list", "--in", zip});
    // Checked for refused and accepted rows alike: for "papers/z.txt", NUL, "do" the whole first
    // name must not have been deleted either.
    EXPECT_NE(list.out.find(ending.kept), std::string::npos) << list.out;
    EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-"), 0);
    if (ending.refusal.empty()) {
      EXPECT_EQ(run.exitCode, 0) << run.out;
      EXPECT_EQ(list.out.find("docs"), std::string::npos) << list.out;
      // Searched with its quotes, since a bare letter a would also match inside other words of the
      // listing.
      EXPECT_EQ(list.out.find("\"a\""), std::string::npos) << list.out;
      continue;
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.OutLines().back(), ExpectedErrorLine(ending.refusal));
    EXPECT_TRUE(ReadFile(zip) == before);
  }
}

}  // namespace
