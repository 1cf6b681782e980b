// The add subcommand's refusals and its append cases: each ends with the
// right exit code and leaves the existing archive exactly as it was.
#include "engine/entry_names.h"
#include "engine/tests/run_engine.h"
#include "engine/tests/write_fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <clocale>

#include <functional>

namespace {

// Entry name -> data, read with the archive library.
std::map<std::string, std::string> ReadEntries(const std::string& path, const std::string& password = "") {
  std::map<std::string, std::string> entries;
  // The function-local static runs setlocale once per process, on the first read. libarchive
  // converts entry names through the C locale, so names beyond ASCII need a UTF-8 one. If
  // "C.UTF-8" is not installed, setlocale returns null and leaves the locale as it was.
  static const bool utf8Locale = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
  (void)utf8Locale;
  archive* a = archive_read_new();
  archive_read_support_filter_all(a);
  archive_read_support_format_all(a);
  if (!password.empty()) archive_read_add_passphrase(a, password.c_str());
  // A failed open is not reported here: the map stays empty, so a caller comparing contents sees
  // its entries missing. The handle is freed below on this path too.
  if (archive_read_open_filename(a, path.c_str(), 65536) == ARCHIVE_OK) {
    archive_entry* e;
    // A header that comes with a warning still counts as an entry. End of archive and a fatal
    // error both end the loop, so an archive damaged midway shows up as a map that is too short.
    for (int r; (r = archive_read_next_header(a, &e)) == ARCHIVE_OK || r == ARCHIVE_WARN;) {
      std::string data;
      char buf[65536];
      la_ssize_t n;
      while ((n = archive_read_data(a, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
      // Assignment lets the last of several entries with one name win, and a read error leaves the
      // data cut short. Comparing the whole map therefore checks names and data, but not how many
      // entries share a name.
      entries[EntryNameUtf8(e)] = data;
    }
  }
  archive_read_free(a);
  return entries;
}



// Fixture that gives each test five small archives, one per format, and a folder of new files to
// add to them. SetUp runs again before each test, so a test may change its archives freely.
class AddRefusals : public testing::Test {
 protected:
  // in/a.txt and old/a.txt share a name but not their data, so a later read tells whether an
  // append replaced the entry or kept it. keep.txt exists only in old/ and shows whether untouched
  // entries survive.
  void SetUp() override {
    WriteFile(dir / "in/a.txt", "new a");
    WriteFile(dir / "in/b.txt", "new b");
    WriteFile(dir / "old/a.txt", "old a");
    WriteFile(dir / "old/keep.txt", "kept");
    for (const char* key : {"zip", "7z", "tar", "tzst", "cpio"}) {
      // The key serves as both the --format value and the file extension, so tests can rebuild an
      // archive's path from its key alone.
      const std::string archive = dir / (std::string("old.") + key);
      ArcRun run = RunKo({"add", "--format", key, "--out", archive, "--base", dir / "old", dir / "old/a.txt",
                           dir / "old/keep.txt"});
      // A fatal failure in SetUp makes gtest skip the test body, so no test runs against an
      // archive that was not built.
      ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    }
  }

  // Runs add and checks the outcome; the archive `watched` must be unchanged
  // on failure.
  void Expect(const std::vector<std::string>& args, int exitCode, const std::string& lastLine,
              const std::string& watched) {
    // The bytes are taken before the run, since afterwards there is nothing left to compare with.
    // An empty `watched` means there is no archive to guard, for example when the run creates it.
    const std::string before = watched.empty() ? "" : ReadFile(watched);
    ArcRun run = RunKo(args);
    EXPECT_EQ(run.exitCode, exitCode) << run.out << run.err;
    if (!lastLine.empty()) EXPECT_EQ(run.LastOutLine(), lastLine) << run.out;
    // A successful append is meant to change the file, so the bytes are compared only after a
    // failure. EXPECT_TRUE over == keeps the binary contents out of the failure message, which
    // EXPECT_EQ would print.
    if (!watched.empty() && exitCode != 0) EXPECT_TRUE(ReadFile(watched) == before) << "archive changed";
    // Checked after success and failure alike: neither outcome may leave a temporary or backup
    // name behind in the scratch folder.
    EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-tmp-"), 0);
    EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-bak-"), 0);
  }

  ScratchDir dir;
};

TEST_F(AddRefusals, RefusedBeforeAnythingIsWritten) {
  const std::string zip = dir / "old.zip";
  const std::string a = dir / "in/a.txt";
  // The two pieces are a valid zip cut at byte 100, so joined they are whole. The refusal below
  // therefore comes from the archive being split, not from it being broken.
  WriteFile(dir / "pieces.zip.001", ReadFile(zip).substr(0, 100));
  WriteFile(dir / "pieces.zip.002", ReadFile(zip).substr(100));
  // 64 bytes that start with an EGG signature under a .zip name. Together with x.EGG below this
  // covers both ways to be recognised: by content despite the extension, and by extension in
  // capitals.
  WriteFile(dir / "egg-inside.zip", std::string("EGGA") + std::string(60, '\0'));
  WriteFile(dir / "alz-inside.zip", std::string("ALZ\x01", 4) + std::string(60, '\0'));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"add", "--out", zip}, "add: --out 과 경로가 필요합니다."},
      {{"add", "--out", dir / "x.EGG", a}, "egg: `.egg` 는 아직 읽기 전용입니다 — «파일 추가»·«만들기»는 할 수 없습니다."},
      {{"add", "--out", dir / "egg-inside.zip", a},
       "egg: `.egg` 는 아직 읽기 전용입니다 — «파일 추가»·«만들기»는 할 수 없습니다."},
      {{"add", "--out", dir / "x.alz", a}, "alz: `.alz` 는 읽기 전용입니다 — «파일 추가»·«만들기»는 할 수 없습니다."},
      {{"add", "--out", dir / "alz-inside.zip", a}, "alz: `.alz` 는 읽기 전용입니다 — «파일 추가»·«만들기»는 할 수 없습니다."},
      {{"add", "--out", zip, "--append", zip, "--split", "1", a},
       "«파일 추가»와 «분할 압축»은 함께 쓸 수 없습니다(원래 파일이 사라집니다)."},
      {{"add", "--out", dir / "pieces.zip", "--append", dir / "pieces.zip.001", a},
       "분할 압축 파일에는 파일을 더 넣을 수 없습니다. 먼저 하나로 푼 뒤 다시 압축해 주십시오."},
      {{"add", "--out", zip, "--append", zip, "--prefix", "docs/", a}, "넣을 폴더 이름이 올바르지 않습니다: docs/"},
      {{"add", "--out", zip, "--append", zip, "--prefix", "a//b", a}, "넣을 폴더 이름이 올바르지 않습니다: a//b"},
      {{"add", "--out", zip, "--append", zip, "--prefix", "a/../b", a}, "넣을 폴더 이름이 올바르지 않습니다: a/../b"},
      {{"add", "--out", zip, "--append", zip, "--prefix", "c:x", a},
       "넣을 폴더 이름에 쓸 수 없는 글자가 있습니다: c:x"},
      {{"add", "--out", dir / "new.zip", "--prefix", "docs", a}, "--prefix 는 «파일 추가»(--append)에만 쓸 수 있습니다."},
      {{"add", "--format", "gz", "--out", dir / "x.gz", "--append", dir / "x.gz", a},
       "gz 형식에는 파일을 더 넣을 수 없습니다(파일 하나짜리 형식)."},
      {{"add", "--format", "xz", "--out", dir / "x.xz", a, dir / "in/b.txt"},
       "xz 는 파일 하나만 담을 수 있습니다. 여러 개를 담으려면 TAR 계열(TAR.GZ·TAR.XZ 등)이나 ZIP 을 쓰십시오."},
      {{"add", "--format", "zst", "--out", dir / "x.zst", dir / "in"},
       "zst 는 폴더를 담을 수 없습니다(파일 하나짜리 형식). TAR 계열(TAR.GZ·TAR.XZ 등)이나 ZIP 을 쓰십시오."},
      {{"add", "--format", "tgz", "--password", "pw", "--out", dir / "x.tgz", a},
       "tar.gz 는 암호화를 지원하지 않습니다(비밀번호는 ZIP 을 쓰십시오)."},
      {{"add", "--format", "rar", "--out", dir / "x.rar", a}, "알 수 없는 포맷: rar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // old.zip is watched in each case, including those that write elsewhere, so a refusal that
    // touched a neighbouring archive would show as well.
    Expect(c.args, 1, ExpectedErrorLine(c.message), zip);
  }
  // These outputs did not exist before the loop. A refusal that came only after the output was
  // opened would leave one of them behind.
  for (const char* name : {"x.EGG", "x.alz", "new.zip", "x.gz", "x.xz", "x.zst", "x.tgz", "x.rar"})
    EXPECT_FALSE(FileExists(dir / name)) << name;
}

// Here the request is well formed and the conflict shows only against the existing archive. For
// old.tzst the message names the format "tar", so the container is compared, not the compression
// around it.
TEST_F(AddRefusals, AppendFailuresKeepTheArchive) {
  const std::string a = dir / "in/a.txt";
  struct Case {
    std::string archive;
    std::vector<std::string> extra;
    std::string message;  // empty: only the exit code is checked
  } cases[] = {
      {"old.zip", {"--format", "7z"}, "기존 압축 형식(zip)과 저장 형식(7z)이 다릅니다."},
      {"old.tzst", {"--format", "tgz"}, "기존 압축 형식(tar)과 저장 형식(tgz)이 다릅니다."},
      {"old.7z", {"--format", "zip"}, "기존 압축 형식(7z)과 저장 형식(zip)이 다릅니다."},
      {"old.cpio", {"--format", "tar"}, "기존 압축 형식(cpio)과 저장 형식(tar)이 다릅니다."},
      // The same name from two inputs gives two entries but one expected name.
      {"old.zip", {"--format", "zip", "--base", dir / "in", a}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive + " " + c.message);
    std::vector<std::string> args = {"add", "--out", dir / c.archive, "--append", dir / c.archive, "--base",
                                     dir / "in", a};
    // The extras go behind the common arguments. In the last row they bring a.txt a second time,
    // which makes the two inputs with one name.
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Expect(args, 1, c.message.empty() ? "" : ExpectedErrorLine(c.message), dir / c.archive);
  }
}

// Runs the same append on each of the five formats: a.txt is in both sets and must end with the
// new data, b.txt is added, and keep.txt must come through the rewrite.
TEST_F(AddRefusals, AppendReplacesAndKeeps) {
  for (const char* key : {"zip", "7z", "tar", "tzst", "cpio"}) {
    SCOPED_TRACE(key);
    const std::string archive = dir / (std::string("old.") + key);
    Expect({"add", "--format", key, "--out", archive, "--append", archive, "--base", dir / "in", dir / "in/a.txt",
            dir / "in/b.txt"},
           0, "{\"op\":\"done\",\"ok\":true}", archive);
    const std::map<std::string, std::string> want = {{"a.txt", "new a"}, {"b.txt", "new b"}, {"keep.txt", "kept"}};
    EXPECT_EQ(ReadEntries(archive), want);
  }
}

TEST_F(AddRefusals, AppendUnderPrefix) {
  const std::string zip = dir / "old.zip";
  Expect({"add", "--out", zip, "--append", zip, "--prefix", "docs/2024", "--base", dir / "in", dir / "in/b.txt"}, 0,
         "", zip);
  const std::map<std::string, std::string> want = {
      {"a.txt", "old a"}, {"keep.txt", "kept"}, {"docs/2024/b.txt", "new b"}};
  EXPECT_EQ(ReadEntries(zip), want);
}

TEST_F(AddRefusals, AppendToEncryptedZipVerifiesWithThePassword) {
  const std::string zip = dir / "secret.zip";
  // The archives from SetUp have no password, so this test builds its own. ASSERT stops it here if
  // that fails, because the append needs an existing file.
  ASSERT_EQ(RunKo({"add", "--password", "pw", "--out", zip, "--base", dir / "old", dir / "old/keep.txt"}).exitCode, 0);
  Expect({"add", "--password", "pw", "--out", zip, "--append", zip, "--base", dir / "in", dir / "in/b.txt"}, 0,
         "{\"op\":\"done\",\"ok\":true}", zip);
  const std::map<std::string, std::string> want = {{"b.txt", "new b"}, {"keep.txt", "kept"}};
  EXPECT_EQ(ReadEntries(zip, "pw"), want);
#ifndef _WIN32
  // A second opinion from another program: 7zz must be on the path and must open old and new
  // entries with the same password.
  EXPECT_TRUE(Shell("7zz t -ppw " + Quote(zip)));
#endif
}

// An add reads the old entries with the password it writes with: a locked
// entry it cannot open is told as a password matter, damage as damage.
TEST_F(AddRefusals, AppendThatCannotReadTheOldEntriesSaysWhy) {
  const std::string big = dir / "old/big.txt";
  std::string text;
  // Gives scrambled letters from 'a' to 'i' that are the same in each run. The unsigned product
  // wraps modulo 2^32, which is well defined: k = 0 and k = 1 give 'a', and k = 2 gives 1013904226
  // >> 13 = 123767, remainder 8, so 'i'. The text has to stay long when compressed, so that the
  // bytes flipped below belong to the entry's data.
  for (unsigned k = 0; text.size() < 200000; ++k) text += static_cast<char>('a' + (k * 2654435761u >> 13) % 9);
  WriteFile(big, text);
  const std::string damaged = dir / "damaged.zip";
  ASSERT_EQ(RunKo({"add", "--out", damaged, "--base", dir / "old", big}).exitCode, 0);
  std::string bytes = ReadFile(damaged);
  // XOR with a nonzero value changes each of the 100 bytes and keeps the file's length, so the
  // zip's directory stays intact and the failure comes from reading the data.
  for (std::size_t at = 2000; at < 2100; ++at) bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  WriteFile(damaged, bytes);
  for (const char* method : {"zipcrypt", "aes256"}) {
    const std::string locked = dir / (std::string("locked-") + method + ".zip");
    ASSERT_EQ(RunKo({"add", "--password", "pw", "--zipenc", method, "--out", locked, "--base", dir / "old",
                     dir / "old/keep.txt"})
                  .exitCode,
              0);
  }
  // The engine's own part of the message, common to both encryption methods. The library's words
  // follow it, which is why some rows append them and others stop here.
  const std::string password = "기존 항목을 풀지 못했습니다 — 암호를 확인하십시오: ";
  const struct {
    std::string archive;
    std::string password;
    std::string message;
    bool wholeLine;  // false: the library's words after it vary
  } cases[] = {
      // ZipCrypto checks a wrong password against one byte of its random
      // header, so about one run in 256 the library gets past it and fails
      // on the data instead: its words after the message vary then.
      {"locked-zipcrypt.zip", "other", password, false},
      {"locked-aes256.zip", "other", password + "Incorrect passphrase", true},
      {"locked-zipcrypt.zip", "", password + "Passphrase required for this entry", true},
      {"locked-aes256.zip", "", password + "Passphrase required for this entry", true},
      {"damaged.zip", "", "데이터 읽기(기존 손상?): ZIP ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive + " with '" + c.password + "'");
    const std::string archive = dir / c.archive;
    const std::string before = ReadFile(archive);
    std::vector<std::string> args = {"add", "--out", archive, "--append", archive, "--base", dir / "in",
                                     dir / "in/b.txt"};
    // An empty password in the table means the option is left out altogether, which is a different
    // case from giving a wrong one.
    if (!c.password.empty()) args.insert(args.end(), {"--password", c.password});
    const ArcRun run = RunKo(args);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    const std::string line = run.LastOutLine();
    if (c.wholeLine)
      EXPECT_EQ(line, ExpectedErrorLine(c.message));
    else
      EXPECT_EQ(line.rfind("{\"op\":\"error\",\"msg\":\"" + c.message, 0), 0u) << line;
    EXPECT_TRUE(ReadFile(archive) == before) << "archive changed";
    EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-tmp-"), 0);
  }
}

// --append names an existing archive but --out names a different file that does not exist. The run
// must fail, leave the source as it was and not create the output.
TEST_F(AddRefusals, AppendToMissingOutputFailsWithoutTouchingTheSource) {
  const std::string zip = dir / "old.zip";
  Expect({"add", "--out", dir / "elsewhere.zip", "--append", zip, "--base", dir / "in", dir / "in/b.txt"}, 1, "", zip);
  EXPECT_FALSE(FileExists(dir / "elsewhere.zip"));
}

// An archive added from the folder it is written into does not hold itself.
TEST_F(AddRefusals, ArchiveInsideItsOwnInput) {
  const std::string zip = dir / "in/self.zip";
  // The first run creates self.zip inside the folder it is reading, and the second finds it there
  // already from the start. Both situations must leave the archive out of its own entries.
  Expect({"add", "--out", zip, "--base", dir.Path().string(), dir / "in"}, 0, "", "");
  Expect({"add", "--out", zip, "--append", zip, "--base", dir.Path().string(), dir / "in"}, 0, "", zip);
  const auto entries = ReadEntries(zip);
  EXPECT_EQ(entries.count("in/self.zip"), 0u);
  EXPECT_EQ(entries.count("in/self.zip.qb-lock"), 0u);  // the edit's own lock on Windows
  EXPECT_EQ(entries.count("in/a.txt"), 1u);
}

// Entry names never carry the absolute path, a drive or parent references.
TEST_F(AddRefusals, NamesWithoutBaseAreRelative) {
  const std::string zip = dir / "abs.zip";
  Expect({"add", "--out", zip, dir / "in/a.txt"}, 0, "", "");
  // With in/ as the working folder, "../in/b.txt" reaches the file through a parent reference. The
  // stored name must be in/b.txt, with the leading ".." gone.
  ArcRunOptions inFolder;
  inFolder.workDir = dir / "in";
  ArcRun run = RunKo({"add", "--out", dir / "rel.zip", "../in/b.txt"}, inFolder);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(ReadEntries(dir / "rel.zip").count("in/b.txt"), 1u);
  for (const std::string& archive : {zip, dir / "rel.zip"}) {
    for (const auto& [name, data] : ReadEntries(archive)) {
      EXPECT_NE(name.front(), '/') << name;
      EXPECT_EQ(name.find(".."), std::string::npos) << name;
    }
  }
}

#ifdef _WIN32
// A folder or a base written in its long form ("\\?\C:\...") is the same
// folder as its plain form: the entries are named below the base either way.
TEST_F(AddRefusals, LongPathFormsNameEntriesAsThePlainForms) {
  const std::string plainBase = EngineFormOf(dir.Path().string());
  const std::string plainInput = EngineFormOf(dir / "in");
  const std::string longBase = "\\\\?\\" + plainBase;
  const std::string longInput = "\\\\?\\" + plainInput;
  // The members are references to the four strings above, which outlive the table. The rows cover
  // each pairing of plain and long form for base and input.
  const struct {
    const std::string& base;
    const std::string& input;
  } forms[] = {{plainBase, plainInput}, {longBase, plainInput}, {plainBase, longInput}, {longBase, longInput}};
  for (const auto& form : forms) {
    SCOPED_TRACE("--base " + form.base + " " + form.input);
    const std::string zip = dir / "forms.zip";
    // Each round starts without the previous output, so the entries read back can only come from
    // the form under test.
    std::filesystem::remove(zip);
    Expect({"add", "--out", zip, "--base", form.base, form.input}, 0, "{\"op\":\"done\",\"ok\":true}", "");
    const std::map<std::string, std::string> want = {{"in/", ""}, {"in/a.txt", "new a"}, {"in/b.txt", "new b"}};
    EXPECT_EQ(ReadEntries(zip), want);
  }
}
#endif  // _WIN32

}  // namespace

// Names beyond Latin-1 in the tar and ISO writers, which take names in the C
// runtime's multibyte form: the Windows C runtime has no UTF-8 locale, and the
// names used to be refused there (the ISO writer had left the file out while
// the run reported success). Both builds store them; the outside tools read
// them back byte for byte in names_in_outputs_check.sh.
TEST_F(AddRefusals, NamesBeyondLatin1InTarAndIso) {
  // The last name is a four-byte UTF-8 character outside the basic plane, which takes a surrogate
  // pair in UTF-16. The others need two or three bytes per character.
  const std::vector<std::string> names = {"한글.txt", "日本語.txt", "ملف.txt", "\xF0\x9F\x98\x80.txt"};
  std::filesystem::create_directories(dir.Path() / "ko");
  std::vector<std::string> inputs;
  for (const std::string& name : names) {
    // The data repeats the name, so contents stored under the wrong name would be noticed as well
    // as a lost file.
    ASSERT_TRUE(WriteFileBytes(dir / "ko" + "/" + name, "data of " + name));
    inputs.push_back(dir / "ko" + "/" + name);
  }
  for (const char* key : {"tar", "tzst", "iso"}) {
    SCOPED_TRACE(key);
    const std::string archive = dir / (std::string("ko.") + key);
    std::vector<std::string> args{"add", "--format", key, "--out", archive, "--base", dir / "ko"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    Expect(args, 0, "", "");
    std::map<std::string, std::string> entries = ReadEntries(archive);
    // Indexing creates an empty string for a missing name, so a file that was left out fails the
    // comparison, even though the exit code was 0.
    for (const std::string& name : names) EXPECT_EQ(entries[name], "data of " + name) << name;
  }
}
