// An independent reading of the ALZ side: every ALZ archive the fixture
// writer makes, single or in parts, must list and extract in lsar and unar
// with the same names and bytes as in our reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/readers/tests/reader_test_util.h"

using namespace readers_test;
using fixture::AlzItem;

namespace {

// The shell's own "command -v" looks the name up. Both output streams are thrown away, so the exit
// status alone decides: zero means the tool was found.
bool HaveTool(const char* name) {
  std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// Returns what the command writes to its standard output, gathered in blocks of up to 4096 bytes.
// A pipe that cannot be opened gives an empty string, the same as a command that prints nothing.
std::string Capture(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

std::string Quote(const std::string& path) { return "'" + path + "'"; }

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The vector keeps the order of the listing and any repeated name. The map holds bytes for plain
// files only, so a folder appears in `names` but not in `files`.
struct Reading {
  std::vector<std::string> names;               // folders with a trailing "/"
  std::map<std::string, std::string> files;     // name -> bytes
};

// Failures are noted with EXPECT, so one unreadable entry does not keep the rest from being read
// and compared.
Reading OurReading(const std::vector<std::string>& parts) {
  Reading reading;
  alz::PartSource source;
  std::string message;
  EXPECT_TRUE(source.Open(parts, message)) << message;
  std::vector<alz::Entry> entries;
  EXPECT_TRUE(source.ReadDirectory(entries, message)) << message;
  for (const alz::Entry& e : entries) {
    std::string name = alz::NameToUtf8(e);
    // An entry can be a folder by its attribute alone, with no slash in its name. The slash is
    // added so that "bare" becomes "bare/", the form in which the listing is compared.
    if (e.folder && (name.empty() || name.back() != '/')) name += '/';
    reading.names.push_back(name);
    if (e.folder) continue;
    Decoded d = Decode(source, e);
    EXPECT_TRUE(d.ok) << name << ": " << d.message;
    reading.files[name] = d.bytes;
  }
  return reading;
}

// Two tools supply the two halves: lsar gives the names in archive order, and unar unpacks into
// `out`, whose files are then read back from disk.
Reading ToolsReading(const std::string& first, const std::string& out) {
  Reading reading;
  std::istringstream listing(Capture("lsar " + Quote(first)));
  std::string line;
  // Taken off first, or this heading would be counted as an entry name.
  std::getline(listing, line);  // "<file>: ALZip ..."
  while (std::getline(listing, line)) {
    if (!line.empty()) reading.names.push_back(line);
  }
  // -D stops unar from making an enclosing folder of its own, so paths below `out` are the entry
  // names themselves. -f overwrites without asking, which keeps the test from waiting for an
  // answer.
  std::string command = "unar -q -f -D -o " + Quote(out) + " " + Quote(first) + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(out, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Folders are passed over here as in OurReading, so the two maps can be compared by size.
    if (!it->is_regular_file()) continue;
    // The path is taken relative to `out` and spelled with forward slashes to serve as the entry's
    // name.
    reading.files[std::filesystem::relative(it->path(), out).generic_string()] = ReadAll(it->path());
  }
  return reading;
}

// The set mixes folders, an empty file, a one-byte file and the three storage methods. Two sizes
// lie one byte past a power of two: 65537 is 65536 + 1 and 262145 is 262144 + 1.
std::vector<AlzItem> Items() {
  AlzItem folder{"\xC7\xD1\xB1\xDB\\", ""};  // 한글
  folder.width = 0;
  folder.attribute = 0x10;
  AlzItem bare{"bare", ""};  // a folder by its attribute alone
  bare.width = 0;
  bare.attribute = 0x10;
  AlzItem empty{"empty.txt", ""};
  empty.width = 0;
  std::vector<AlzItem> items{folder, bare, empty};
  items.push_back(AlzItem{"\xC7\xD1\xB1\xDB\\\xB9\xAE\xBC\xAD.txt", fixture::TextData(70000), fixture::kAlzDeflate});
  items.push_back(AlzItem{"noise.bin", fixture::NoiseData(65537), fixture::kAlzStored});
  items.push_back(AlzItem{"big.txt", fixture::TextData(262145, 3), fixture::kAlzBzip2});
  items.push_back(AlzItem{"one.byte", "x", fixture::kAlzDeflate});
  // The compression and length stay the same while `width` takes three explicit values; the items
  // above that hold data keep the fixture's default.
  for (unsigned width : {1u, 2u, 8u}) {
    AlzItem item{"width" + std::to_string(width) + ".txt", fixture::TextData(200, width), fixture::kAlzDeflate};
    item.width = width;
    items.push_back(item);
  }
  return items;
}

TEST(UnarAgreement, EveryAlzFixtureReadsTheSameInLsarAndUnar) {
  if (!HaveTool("lsar") || !HaveTool("unar")) GTEST_SKIP() << "lsar/unar (package unar) not installed";
  const std::string archive = fixture::AlzArchive(Items());
  struct Set {
    const char* label;
    std::vector<std::string> parts;
  };
  // One cut gives two parts and five cuts give six. The cuts at 7000 and 7001 leave a part of a
  // single byte between them.
  const Set sets[] = {
      {"single", {archive}},
      {"single without the end marker", {fixture::AlzArchive(Items(), false)}},
      {"two parts", fixture::AlzParts(archive, {archive.size() / 2})},
      {"parts cut inside record heads and data",
       fixture::AlzParts(archive, {9, 30, 7000, 7001, archive.size() - 10})},
  };
  for (const Set& set : sets) {
    // The folder is emptied for each set, so no part or unpacked file of an earlier set can be
    // picked up by the next.
    std::string folder = ScratchFolder("unar-agreement");
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < set.parts.size(); ++i) {
      std::string name = "set.alz";
      // The first part is set.alz; i = 1 then gives set.a00 and i = 2 gives set.a01.
      if (i > 0) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".a%02u", static_cast<unsigned>(i - 1));
        name = std::string("set") + suffix;
      }
      paths.push_back(folder + "/" + name);
      WriteBytes(paths.back(), set.parts[i]);
    }
    bool multi = false;
    // Given the first path alone, the search must find the same parts in the same order as they
    // were written.
    ASSERT_EQ(alz::FindParts(paths[0], multi), paths) << set.label;
    Reading ours = OurReading(paths);
    Reading tools = ToolsReading(paths[0], folder + "/unar-out");
    // Comparing vectors checks the order of the entries as well as their names.
    EXPECT_EQ(ours.names, tools.names) << set.label;
    // Equal counts, together with finding each of our names below, prove that the tools unpacked
    // no extra file.
    EXPECT_EQ(ours.files.size(), tools.files.size()) << set.label;
    for (const auto& [name, bytes] : ours.files) {
      auto found = tools.files.find(name);
      // ASSERT leaves the test here, before the next line would read through an end iterator.
      ASSERT_NE(found, tools.files.end()) << set.label << ": " << name;
      // Compared inside EXPECT_TRUE so that a mismatch does not print the whole contents.
      EXPECT_TRUE(found->second == bytes) << set.label << ": " << name;
    }
  }
}

}  // namespace
