// Delete and rename over archives made by other tools: the kept entries keep
// their names, sizes and times, and the making tool still unpacks the result.
#include "engine/tests/run_engine.h"
#include "engine/tests/write_fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <clocale>
#include <sys/stat.h>

namespace {

#ifndef _WIN32

// Makes archives with common command-line tools, deletes and renames entries in them, and checks
// that everything else survived. Two independent views are compared: the headers as libarchive
// reads them, and the tree that the making tool itself unpacks. The expected state starts from the
// untouched archive and source tree, and the test applies each change to it by hand, so the steps
// for one archive build on each other. A second test covers hard links, where removing one entry
// could leave another without its data. All of it is left out on Windows.
struct Listed {
  std::int64_t size;
  std::int64_t mtime;
  int type;
  std::string hardlink;
  bool operator==(const Listed&) const = default;
};
using Listing = std::map<std::string, Listed>;  // normalised name -> facts

// Folders may be stored as "src/bin/" or "src/bin"; both become "src/bin", so a rewrite that
// changes only the slash does not count as a difference. A name of slashes alone becomes empty.
std::string Normal(std::string name) {
  while (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

// Reads headers only, no data. If a name occurs twice, the later entry replaces the earlier one in
// the map.
Listing ListArchive(const std::string& path) {
  Listing listing;
  // libarchive converts names through the current locale, so non-ASCII names need a UTF-8 one. The
  // static makes the call happen once per process.
  static const bool utf8Locale = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
  (void)utf8Locale;
  archive* a = archive_read_new();
  archive_read_support_filter_all(a);
  archive_read_support_format_all(a);
  EXPECT_EQ(archive_read_open_filename(a, path.c_str(), 65536), ARCHIVE_OK) << path;
  archive_entry* e;
  // ARCHIVE_WARN still delivers a usable entry, so it is listed too; the end of the archive or a
  // real error ends the loop.
  for (int r; (r = archive_read_next_header(a, &e)) == ARCHIVE_OK || r == ARCHIVE_WARN;) {
    const char* link = archive_entry_hardlink(e);
    // A null link becomes an empty string, which is how the rest of the code tells an ordinary
    // entry from a hard link.
    listing[Normal(archive_entry_pathname_utf8(e))] = {archive_entry_size(e), archive_entry_mtime(e),
                                                  static_cast<int>(archive_entry_filetype(e)), link ? link : ""};
  }
  archive_read_free(a);
  return listing;
}

// Times are whole seconds and cover regular files only; folder times are not compared.
std::map<std::string, std::int64_t> FileTimes(const std::string& root) {
  std::map<std::string, std::int64_t> times;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    struct stat st {};
    stat(item.path().c_str(), &st);
    // Relative and with forward slashes, so that the source tree and an unpacked copy give equal
    // keys.
    const std::u8string rel = item.path().lexically_relative(root).generic_u8string();
    times[std::string(rel.begin(), rel.end())] = st.st_mtime;
  }
  return times;
}

struct Maker {
  const char* name;
  const char* extension;
  const char* make;     // run in the folder holding src; {A} the archive
  const char* extract;  // {A} archive, {X} destination
};

// The commands go through a shell and need these tools installed. Each one stores names that begin
// with "src/", which the expected names rely on.
const Maker kMakers[] = {
    {"zip", ".zip", "zip -qr {A} src", "unzip -q {A} -d {X}"},
    {"7zz", ".7z", "7zz a -bd {A} src", "7zz x -y -o{X} {A}"},
    {"gnu-tar-pax", ".tar", "tar --format=pax -cf {A} src", "tar -xf {A} -C {X}"},
    {"gnu-tar-gz", ".tar.gz", "tar --format=pax -czf {A} src", "tar -xzf {A} -C {X}"},
    {"cpio", ".cpio", "find src | cpio -o -H newc --quiet > {A}", "cd {X} && cpio -idm --quiet < {A}"},
};

// Replaces every placeholder: "unzip -q {A} -d {X}" gets the quoted archive and then the quoted
// folder. Each pass searches from the start again, so the inserted paths must not contain a
// placeholder themselves.
std::string Fill(std::string command, const std::string& archive, const std::string& dest) {
  for (std::size_t at; (at = command.find("{A}")) != std::string::npos;) command.replace(at, 3, Quote(archive));
  for (std::size_t at; (at = command.find("{X}")) != std::string::npos;) command.replace(at, 3, Quote(dest));
  return command;
}

class RewriteOverTools : public testing::Test {
 protected:
  void SetUp() override {
    // Keys in this tree are relative to src, "docs/readme.txt", while archive names carry the
    // prefix, "src/docs/readme.txt". Every expected change has to be made in both forms.
    tree = MakeSampleTree(dir / "src");
    // A long name and a non-ASCII one make tar write pax headers.
    const std::string longName = "docs/" + std::string(130, 'n') + ".txt";
    // The last component is 134 bytes, more than the 100 a plain tar header has for it, and a
    // header can split a path only at a slash.
    WriteFile(dir / ("src/" + longName), "long");
    tree[longName] = "long";
    WriteFile(dir / "src/target.txt", "hello");
    std::filesystem::create_hard_link(dir / "src/target.txt", dir / "src/link.txt");
    tree["target.txt"] = tree["link.txt"] = "hello";
    // Puts the file 9600 hours, or 400 days, before empty.txt, so its time stands apart from files
    // written just now.
    std::filesystem::last_write_time(dir / "src/docs/readme.txt",
                                     std::filesystem::file_time_type(std::chrono::seconds(0)) +
                                         (std::filesystem::last_write_time(dir / "src/empty.txt").time_since_epoch() -
                                          std::chrono::hours(24 * 400)));
  }

  // Compares headers first, then unpacks. A failed ASSERT in here leaves only this method; the
  // calling test goes on.
  void Check(const Maker& maker, const std::string& archive, const Listing& want, const TreeSnapshot& wantTree,
             const std::map<std::string, std::int64_t>& wantTimes) {
    const Listing got = ListArchive(archive);
    // This alone decides the result; the loops below only name the entries that differ.
    EXPECT_TRUE(got == want) << maker.name;
    for (const auto& [name, facts] : want)
      if (!got.count(name)) ADD_FAILURE() << maker.name << ": lost " << name;
    for (const auto& [name, facts] : got)
      if (!want.count(name)) ADD_FAILURE() << maker.name << ": extra " << name;
      else if (!(want.at(name) == facts))
        ADD_FAILURE() << maker.name << ": changed " << name << " size " << facts.size << " vs " << want.at(name).size
                      << " mtime " << facts.mtime << " vs " << want.at(name).mtime;
    // A new folder for each unpacking, x-1, x-2 and so on, so files from an earlier one cannot
    // hide a loss.
    const std::string dest = dir / ("x-" + std::to_string(++extractions));
    std::filesystem::create_directories(dest);
    ASSERT_TRUE(Shell(Fill(maker.extract, archive, dest))) << maker.name;
    const TreeSnapshot extracted = SnapshotTree(dest + "/src");
    EXPECT_TRUE(extracted == wantTree) << maker.name << "\n" << DescribeDifference(extracted, wantTree);
    EXPECT_EQ(FileTimes(dest + "/src"), wantTimes) << maker.name;
  }

  ScratchDir dir;
  TreeSnapshot tree;
  int extractions = 0;
};

TEST_F(RewriteOverTools, DeleteAndRenameKeepTheRest) {
  for (const Maker& maker : kMakers) {
    SCOPED_TRACE(maker.name);
    const std::string archive = dir / (std::string("made-") + maker.name + maker.extension);
    ASSERT_TRUE(Shell("cd " + Quote(dir.Path().string()) + " && " + Fill(maker.make, archive, ""))) << maker.name;
    // Taken from the archive and not from the disk, so each format's own way of recording sizes,
    // times and links is the baseline.
    Listing listing = ListArchive(archive);
    TreeSnapshot wantTree = tree;
    std::map<std::string, std::int64_t> wantTimes = FileTimes(dir / "src");

    ArcRun run = RunKo({"delete", "--in", archive, "--only", "src/docs/readme.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    listing.erase("src/docs/readme.txt");
    wantTree.erase("docs/readme.txt");
    wantTimes.erase("docs/readme.txt");
    Check(maker, archive, listing, wantTree, wantTimes);

    run = RunKo({"rename", "--in", archive, "--from", "src/bin", "--to", "binaries"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // The folder entry and the file below it both move. Extracting the node changes the key and
    // keeps the facts, since a rename must not touch size or time.
    for (const char* suffix : {"", "/blob.bin"}) {
      auto node = listing.extract(std::string("src/bin") + suffix);
      ASSERT_FALSE(node.empty()) << suffix;
      node.key() = std::string("src/binaries") + suffix;
      listing.insert(std::move(node));
    }
    // Copy first, then erase: the old key is the source of the value.
    wantTree["binaries/blob.bin"] = wantTree["bin/blob.bin"];
    wantTree.erase("bin/blob.bin");
    wantTimes["binaries/blob.bin"] = wantTimes["bin/blob.bin"];
    wantTimes.erase("bin/blob.bin");
    Check(maker, archive, listing, wantTree, wantTimes);
    EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-"), 0);
  }
}

// A kept hard link must not lose what it points at.
TEST_F(RewriteOverTools, HardLinkTargetsAreNotOrphaned) {
  for (const Maker& maker : kMakers) {
    if (std::string(maker.name) != "gnu-tar-pax" && std::string(maker.name) != "cpio") continue;
    SCOPED_TRACE(maker.name);
    const std::string archive = dir / (std::string("links-") + maker.name + maker.extension);
    ASSERT_TRUE(Shell("cd " + Quote(dir.Path().string()) + " && " + Fill(maker.make, archive, "")));
    const Listing listing = ListArchive(archive);
    // Which of the two names the format records as the link decides which
    // one points at the other; removing or renaming the pointed-at name, or
    // (cpio) the member that carries the data, is refused.
    std::string pointedAt, link;
    for (const auto& [name, facts] : listing)
      if (!facts.hardlink.empty()) {
        link = name;
        // Normalised like the map's keys, so the value can be passed on as an entry name.
        pointedAt = Normal(facts.hardlink);
      }
    ASSERT_FALSE(link.empty());
    const std::string before = ReadFile(archive);
    // The rows run in order on one archive. The refused ones come first for both makers: two for
    // tar, three for cpio, whose link entry may not be deleted either. So the bytes in before are
    // still current whenever they are compared.
    struct Case {
      std::vector<std::string> args;
      bool refused;
    } cases[] = {
        {{"delete", "--in", archive, "--only", pointedAt}, true},
        {{"rename", "--in", archive, "--from", pointedAt, "--to", "moved.txt"}, true},
        {{"delete", "--in", archive, "--only", link}, std::string(maker.name) == "cpio"},
        {{"delete", "--in", archive, "--only", "src/docs"}, false},
    };
    for (const Case& c : cases) {
      ArcRun run = RunKo(c.args);
      if (c.refused) {
        // args[4] is the entry name, the value after --only or --from.
        EXPECT_EQ(run.exitCode, 1) << c.args[0] << " " << c.args[4];
        EXPECT_TRUE(ReadFile(archive) == before);
      } else {
        EXPECT_EQ(run.exitCode, 0) << run.out;
        const std::string dest = dir / ("links-x-" + std::to_string(++extractions));
        std::filesystem::create_directories(dest);
        ASSERT_TRUE(Shell(Fill(maker.extract, archive, dest)));
        EXPECT_EQ(ReadFile(dest + "/src/target.txt"), "hello");
        // Deleting the recorded link can have removed this name, so it is read only while the
        // archive still lists it.
        if (ListArchive(archive).count("src/link.txt")) EXPECT_EQ(ReadFile(dest + "/src/link.txt"), "hello");
      }
    }
  }
}

#endif  // _WIN32

}  // namespace
