// Every output key writes an archive that outside tools accept and unpack to
// the very bytes that went in.
#include "engine/tests/run_engine.h"
#include "engine/tests/write_fixtures.h"

#include <gtest/gtest.h>

namespace {

#ifndef _WIN32

// One outside program and the shell line that unpacks an archive with it. The two are apart
// because the line may start with something else, as cpio's starts with `cd`.
struct ToolCheck {
  const char* tool;     // must be installed
  const char* command;  // {A} archive, {D} destination folder
};

// A --format key, the file extension its archive gets, and the tools that must each reproduce the
// tree from it independently.
struct OutputCase {
  const char* key;
  const char* extension;
  std::vector<ToolCheck> tools;
};

// Replaces every placeholder, searching from the start again after each replacement, so neither
// quoted path may itself contain {A} or {D}. With -o{D} the quoted path lands directly behind the
// option, as 7zz wants it.
std::string Fill(std::string command, const std::string& archive, const std::string& dest) {
  for (std::size_t at; (at = command.find("{A}")) != std::string::npos;) command.replace(at, 3, Quote(archive));
  for (std::size_t at; (at = command.find("{D}")) != std::string::npos;) command.replace(at, 3, Quote(dest));
  return command;
}

// For a compressed tar 7zz takes off only the compression, so its output is piped into tar for the
// second step; lz4 is handled the same way. cpio unpacks into the current folder, hence the `cd`
// first, and {A} must then be an absolute path because the redirection is opened after it.
const std::vector<OutputCase>& ContainerCases() {
  static const std::vector<OutputCase> cases = {
      {"zip", ".zip", {{"7zz", "7zz x -y -o{D} {A}"}, {"unzip", "unzip -q {A} -d {D}"}, {"bsdtar", "bsdtar -xf {A} -C {D}"}}},
      {"7z", ".7z", {{"7zz", "7zz x -y -o{D} {A}"}, {"bsdtar", "bsdtar -xf {A} -C {D}"}}},
      {"tar", ".tar", {{"tar", "tar -xf {A} -C {D}"}, {"bsdtar", "bsdtar -xf {A} -C {D}"}, {"7zz", "7zz x -y -o{D} {A}"}}},
      {"tgz", ".tar.gz", {{"tar", "tar -xzf {A} -C {D}"}, {"bsdtar", "bsdtar -xf {A} -C {D}"}, {"7zz", "7zz x -so {A} | tar -xf - -C {D}"}}},
      {"txz", ".tar.xz", {{"tar", "tar -xJf {A} -C {D}"}, {"bsdtar", "bsdtar -xf {A} -C {D}"}, {"7zz", "7zz x -so {A} | tar -xf - -C {D}"}}},
      {"tbz2", ".tar.bz2", {{"tar", "tar -xjf {A} -C {D}"}, {"bsdtar", "bsdtar -xf {A} -C {D}"}, {"7zz", "7zz x -so {A} | tar -xf - -C {D}"}}},
      {"tzst", ".tar.zst", {{"tar", "tar --zstd -xf {A} -C {D}"}, {"bsdtar", "bsdtar -xf {A} -C {D}"}}},
      {"tlz4", ".tar.lz4", {{"lz4", "lz4 -dc {A} | tar -xf - -C {D}"}, {"bsdtar", "bsdtar -xf {A} -C {D}"}}},
      {"cpio", ".cpio", {{"cpio", "cd {D} && cpio -idm --quiet < {A}"}, {"bsdtar", "bsdtar -xf {A} -C {D}"}, {"7zz", "7zz x -y -o{D} {A}"}}},
      {"iso", ".iso", {{"xorriso", "xorriso -osirrox on -indev {A} -extract / {D}"}, {"bsdtar", "bsdtar -xf {A} -C {D}"}}},
  };
  return cases;
}

// The base is the scratch folder and not the source, so entries are stored under src/ and the
// unpacked tree is compared at dest + "/src". Archives and destinations stand beside src, which
// keeps one format's output from becoming the next one's input.
TEST(AddOutputs, ContainersReproduceTheTreeInOutsideTools) {
  ScratchDir dir;
  const std::string source = dir / "src";
  const TreeSnapshot tree = MakeSampleTree(source);
  for (const OutputCase& c : ContainerCases()) {
    const std::string archive = dir / (std::string("out") + c.extension);
    ArcRun run = RunKo({"add", "--format", c.key, "--out", archive, "--base", dir.Path().string(), source});
    ASSERT_EQ(run.exitCode, 0) << c.key << "\n" << run.out << run.err;
    EXPECT_EQ(run.OutLines().back(), "{\"op\":\"done\",\"ok\":true}") << c.key;
    EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-tmp-"), 0) << c.key;
    for (const ToolCheck& tool : c.tools) {
      if (!HaveTool(tool.tool)) {
        // A tool that is not installed fails the test instead of skipping quietly, but the
        // remaining tools still run.
        ADD_FAILURE() << "missing tool " << tool.tool;
        continue;
      }
      // A folder for each pair, such as x-tgz-bsdtar, so files left by one tool cannot stand in
      // for what another failed to unpack.
      const std::string dest = dir / (std::string("x-") + c.key + "-" + tool.tool);
      std::filesystem::create_directories(dest);
      ASSERT_TRUE(Shell(Fill(tool.command, archive, dest))) << c.key << " via " << tool.tool;
      const TreeSnapshot got = SnapshotTree(dest + "/src");
      EXPECT_TRUE(got == tree) << c.key << " via " << tool.tool << "\n" << DescribeDifference(got, tree);
    }
  }
}

// Each decoder's output is compared with the input file directly: there is no tar layer to unpack,
// so a container around the data would show up as differing bytes.
TEST(AddOutputs, SingleFileKeysAreThePlainStream) {
  ScratchDir dir;
  const std::string file = dir / "notes.txt";
  const std::string bytes = TextBytes(400000, 9);
  WriteFile(file, bytes);
  struct Case {
    const char* key;
    const char* decoder;
  } cases[] = {{"gz", "gzip -dc"}, {"bz2", "bzip2 -dc"}, {"xz", "xz -dc"}, {"zst", "zstd -dc"}};
  for (const Case& c : cases) {
    const std::string archive = dir / (std::string("notes.txt.") + c.key);
    ArcRun run = RunKo({"add", "--format", c.key, "--level", "9", "--out", archive, file});
    ASSERT_EQ(run.exitCode, 0) << c.key << run.out << run.err;
    EXPECT_EQ(run.err.find("[warn]"), std::string::npos) << c.key << run.err;  // the level applied
    const std::string plain = dir / (std::string("plain-") + c.key);
    ASSERT_TRUE(Shell(std::string(c.decoder) + " " + Quote(archive) + " > " + Quote(plain))) << c.key;
    // Compared inside EXPECT_TRUE so that a failure prints the key and not two strings of 400000
    // bytes.
    EXPECT_TRUE(ReadFile(plain) == bytes) << c.key;
  }
}

// The password holds a space and non-ASCII letters, so it checks the encoding as well as the
// encryption. On 7zz's line the option and password are quoted together to stay one argument.
TEST(AddOutputs, EncryptedZipOpensWithThePassword) {
  ScratchDir dir;
  const std::string source = dir / "src";
  const TreeSnapshot tree = MakeSampleTree(source);
  for (const char* kind : {"aes256", "aes128", "zipcrypt"}) {
    const std::string archive = dir / (std::string(kind) + ".zip");
    ArcRun run = RunKo({"add", "--format", "zip", "--password", "비밀 pw", "--zipenc", kind, "--out", archive,
                         "--base", dir.Path().string(), source});
    ASSERT_EQ(run.exitCode, 0) << kind << run.out << run.err;
    const std::string dest = dir / (std::string("x-") + kind);
    std::filesystem::create_directories(dest);
    // A wrong password has to fail; otherwise the extraction below would also succeed on an
    // archive that was never encrypted.
    EXPECT_FALSE(Shell("7zz t -pwrong " + Quote(archive))) << kind;
    ASSERT_TRUE(Shell("7zz x -y " + Quote("-p비밀 pw") + " -o" + Quote(dest) + " " + Quote(archive))) << kind;
    const TreeSnapshot got = SnapshotTree(dest + "/src");
    EXPECT_TRUE(got == tree) << kind << "\n" << DescribeDifference(got, tree);
    // 7-Zip names the method it found: AES for both AES kinds, ZipCrypto otherwise.
    const std::string listing = dir / (std::string("l-") + kind);
    ASSERT_TRUE(Shell("7zz l -slt " + Quote("-p비밀 pw") + " " + Quote(archive) + " > " + Quote(listing)));
    const std::string methods = ReadFile(listing);
    if (std::string(kind) == "aes256") EXPECT_NE(methods.find("AES-256"), std::string::npos);
    if (std::string(kind) == "aes128") EXPECT_NE(methods.find("AES-128"), std::string::npos);
    if (std::string(kind) == "zipcrypt") EXPECT_NE(methods.find("ZipCrypto"), std::string::npos);
  }
}

// Pieces of 65536 bytes must be numbered from .001, with nothing left under the plain name. 7zz is
// given only the first piece and finds the others by their numbers.
TEST(AddOutputs, SplitPiecesReassembleIn7zz) {
  ScratchDir dir;
  const std::string source = dir / "src";
  const TreeSnapshot tree = MakeSampleTree(source);
  for (const char* key : {"zip", "7z"}) {
    const std::string archive = dir / (std::string("cut.") + key);
    ArcRun run = RunKo({"add", "--format", key, "--split", "65536", "--out", archive, "--base",
                         dir.Path().string(), source});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("{\"op\":\"info\",\"msg\":\"split parts="), std::string::npos);
    EXPECT_FALSE(FileExists(archive));
    // A second piece proves that the archive was really cut; with .001 alone the reassembly would
    // test nothing.
    EXPECT_TRUE(FileExists(archive + ".002"));
    EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-tmp-"), 0);
    ASSERT_TRUE(Shell("7zz t " + Quote(archive + ".001"))) << key;
    const std::string dest = dir / (std::string("x-") + key);
    ASSERT_TRUE(Shell("7zz x -y -o" + Quote(dest) + " " + Quote(archive + ".001"))) << key;
    const TreeSnapshot got = SnapshotTree(dest + "/src");
    EXPECT_TRUE(got == tree) << key << "\n" << DescribeDifference(got, tree);
  }
}

TEST(AddOutputs, LargeSplitLeavesOneFile) {
  ScratchDir dir;
  WriteFile(dir / "a.txt", "hello");
  const std::string archive = dir / "one.zip";
  ArcRun run = RunKo({"add", "--split", "9223372036854775807", "--out", archive, dir / "a.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(FileExists(archive));
  EXPECT_FALSE(FileExists(archive + ".001"));
  EXPECT_EQ(run.out.find("split parts"), std::string::npos);
}

#endif  // _WIN32

}  // namespace
