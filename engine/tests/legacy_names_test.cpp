// Archives whose names are stored in code pages the engine does not decode
// (made by GNU tar, cpio and Python's zipfile in make_read_fixtures.sh, plus
// libarchive's own code page 932 CAB): every entry is listed under a name of
// its own, extracted under that name, and selectable by it, and every line
// the engine prints is JSON. The same suite runs against quorbit-arc.exe
// under Wine.
#include "engine/tests/run_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <cstring>
#include <cstdint>

namespace fs = std::filesystem;

namespace {

std::string Fixture(const std::string& name) {
  const char* binary = std::getenv("QB_BINARY_DIR");
  return EngineFormOf(std::string(binary ? binary : ".") + "/read-fixtures/names/" + name);
}

// --- a strict reader for the engine's flat JSON lines ------------------------

class JsonLine {
 public:
  explicit JsonLine(const std::string& text) : s_(text) {}

  // True when the whole line is one object of string, number and boolean
  // members, every string well-formed UTF-8 with valid escapes. Fills the
  // decoded string members.
  bool Parse(std::map<std::string, std::string>& strings) {
    if (!Eat('{')) return false;
    if (Eat('}')) return at_ == s_.size();
    for (;;) {
      std::string key, value;
      if (!String(key) || !Eat(':')) return false;
      if (Peek() == '"') {
        if (!String(value)) return false;
        strings[key] = value;
      } else if (!Scalar()) {
        return false;
      }
      if (Eat('}')) return at_ == s_.size();
      if (!Eat(',')) return false;
    }
  }

 private:
  char Peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
  bool Eat(char c) {
    if (Peek() != c) return false;
    ++at_;
    return true;
  }
  bool Scalar() {
    for (const char* word : {"true", "false"}) {
      if (s_.compare(at_, std::strlen(word), word) == 0) {
        at_ += std::strlen(word);
        return true;
      }
    }
    std::size_t start = at_;
    if (Peek() == '-') ++at_;
    while (Peek() >= '0' && Peek() <= '9') ++at_;
    return at_ > start && s_[at_ - 1] != '-';
  }
  // Appends the UTF-8 form of one code point.
  static void Put(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  bool String(std::string& out) {
    if (!Eat('"')) return false;
    while (at_ < s_.size()) {
      const unsigned char c = static_cast<unsigned char>(s_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        const char e = at_ + 1 < s_.size() ? s_[at_ + 1] : '\0';
        at_ += 2;
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            if (at_ + 4 > s_.size()) return false;
            std::uint32_t cp = 0;
            for (int k = 0; k < 4; ++k) {
              const char h = s_[at_++];
              cp <<= 4;
              if (h >= '0' && h <= '9') cp |= h - '0';
              else if (h >= 'a' && h <= 'f') cp |= h - 'a' + 10;
              else if (h >= 'A' && h <= 'F') cp |= h - 'A' + 10;
              else return false;
            }
            if (cp >= 0xD800 && cp <= 0xDFFF) return false;  // our lines never need pairs
            Put(out, cp);
            break;
          }
          default: return false;
        }
        continue;
      }
      // One UTF-8 sequence, checked as strictly as the JSON standard asks.
      int extra = c < 0x80 ? 0 : (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2
                                : (c >= 0xF0 && c <= 0xF4) ? 3 : -1;
      if (extra < 0 || at_ + extra >= s_.size()) return false;
      std::uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
      for (int k = 1; k <= extra; ++k) {
        const unsigned char t = static_cast<unsigned char>(s_[at_ + k]);
        if ((t & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (t & 0x3F);
      }
      const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
      if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
      out.append(s_, at_, extra + 1);
      at_ += extra + 1;
    }
    return false;
  }

  const std::string& s_;
  std::size_t at_ = 0;
};

struct Listed {
  std::string name;
  std::int64_t size;
};

// Every line of a run parsed; the entry lines' names and sizes.
std::vector<Listed> CheckLines(const ArcRun& run, const std::string& what) {
  std::vector<Listed> entries;
  for (const std::string& line : run.OutLines()) {
    std::map<std::string, std::string> strings;
    EXPECT_TRUE(JsonLine(line).Parse(strings)) << what << ": not JSON: " << testing::PrintToString(line);
    if (strings["op"] != "entry") continue;
    const std::size_t at = line.find("\"size\":");
    entries.push_back({strings["name"], at == std::string::npos ? -1 : std::stoll(line.substr(at + 7))});
  }
  return entries;
}

// --- extracted trees -----------------------------------------------------------

fs::path FsPath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// Files below a folder: relative path -> size.
std::map<std::string, std::int64_t> FilesBelow(const std::string& root) {
  std::map<std::string, std::int64_t> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(FsPath(root), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) files[Utf8Of(fs::relative(it->path(), FsPath(root)))] = it->file_size();
  }
  return files;
}

// Where a listed name lands below the destination: empty and "." components
// dropped (and in the Windows build "\" separates components too).
std::string DiskPathOf(std::string name) {
#ifdef _WIN32
  for (char& c : name)
    if (c == '\\') c = '/';
#endif
  std::string path;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (!part.empty() && part != ".") path += (path.empty() ? "" : "/") + part;
    start = end + 1;
  }
  return path;
}

struct Row {
  const char* archive;
  std::size_t entries;                // folders included
  std::vector<std::string> pinned;    // names that must be listed exactly so
};

// KOI8-R and EUC-JP bytes decode as nothing here: their names are their
// bytes as Latin-1 characters, and the two KOI8-R names stay two names.
const std::string kKoi8Upper = "\xC3\xB0\xC3\xB2\xC3\xA9\xC3\xB7\xC3\xA5\xC3\xB4";  // "ðòé÷åô"
const std::string kKoi8Lower = "\xC3\x90\xC3\x92\xC3\x89\xC3\x97\xC3\x85\xC3\x94";  // "ÐÒÉ×ÅÔ"
const std::string kEucJp = "\xC2\xB4\xC3\x81\xC2\xBB\xC3\xBA.txt";                  // "´Á»ú.txt"

const Row kRows[] = {
    {"legacy-gnu.tar", 5, {"./" + kKoi8Upper, "./" + kKoi8Lower, "./" + kEucJp}},
    {"legacy-ustar.tar", 5, {"./" + kKoi8Upper, "./" + kKoi8Lower, "./" + kEucJp}},
    {"legacy-pax.tar", 5, {"./" + kKoi8Upper, "./" + kKoi8Lower, "./" + kEucJp}},
    {"legacy.cpio", 5, {kKoi8Upper, kKoi8Lower, kEucJp}},
    {"legacy-odc.cpio", 5, {kKoi8Upper, kKoi8Lower, kEucJp}},
    {"legacy-cp866.zip", 2, {}},
    {"legacy-cp932.zip", 2, {}},
    {"legacy-cp932.cab", 2, {}},
};

class LegacyNames : public testing::Test {
 protected:
  void SetUp() override { scratch_ = MakeScratchFolder("legacy-names"); }
  void TearDown() override { RemoveTree(scratch_); }
  std::string FreshDest() { return scratch_ + "/d" + std::to_string(++dests_); }

  std::string scratch_;
  int dests_ = 0;
};

TEST_F(LegacyNames, EveryEntryListedExtractedAndSelectedByItsOwnName) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.archive);
    const std::string archive = Fixture(row.archive);

    const ArcRun list = RunArc({"list", "--in", archive});
    ASSERT_EQ(list.exitCode, 0) << list.out << list.err;
    const std::vector<Listed> entries = CheckLines(list, "list");
    ASSERT_EQ(entries.size(), row.entries) << list.out;
    std::set<std::string> names;
    for (const Listed& e : entries) {
      EXPECT_FALSE(e.name.empty()) << list.out;
      names.insert(e.name);
    }
    EXPECT_EQ(names.size(), entries.size()) << "two stored names became one:\n" << list.out;
    for (const std::string& name : row.pinned) EXPECT_EQ(names.count(name), 1u) << name << "\n" << list.out;

    const ArcRun test = RunArc({"test", "--in", archive});
    EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
    CheckLines(test, "test");

    // Every file entry on disk under its listed name, with its size.
    const std::string dest = FreshDest();
    const ArcRun extract = RunArc({"extract", "--in", archive, "--dest", EngineFormOf(dest)});
    ASSERT_EQ(extract.exitCode, 0) << extract.out << extract.err;
    CheckLines(extract, "extract");
    const std::map<std::string, std::int64_t> files = FilesBelow(dest);
    std::size_t file_entries = 0;
    for (const Listed& e : entries) {
      if (e.size <= 0) continue;  // the folders; every file of these archives has content
      ++file_entries;
      const auto found = files.find(DiskPathOf(e.name));
      ASSERT_NE(found, files.end()) << testing::PrintToString(e.name) << " not written; on disk:\n"
                                    << testing::PrintToString(files);
      EXPECT_EQ(found->second, e.size) << e.name;
    }
    EXPECT_EQ(files.size(), file_entries) << testing::PrintToString(files);

    // --only with a listed name takes that entry and no other.
    for (const Listed& e : entries) {
      if (e.size <= 0) continue;
      const std::string only_dest = FreshDest();
      const ArcRun only = RunArc({"extract", "--in", archive, "--dest", EngineFormOf(only_dest), "--only", e.name});
      ASSERT_EQ(only.exitCode, 0) << e.name << "\n" << only.out << only.err;
      CheckLines(only, "extract --only");
      const std::map<std::string, std::int64_t> one = FilesBelow(only_dest);
      EXPECT_EQ(one.size(), 1u) << e.name << ": " << testing::PrintToString(one);
      EXPECT_EQ(one.count(DiskPathOf(e.name)), 1u) << e.name;
    }
  }
}

// Delete and rename find an entry by the name list gave it, and the entries
// they keep are listed under the same names afterwards (compared as the
// engine compares names: "\\" and "/" alike, which a rewritten ZIP does not
// keep apart).
TEST_F(LegacyNames, DeleteAndRenameByListedNames) {
  for (const char* fixture : {"legacy-gnu.tar", "legacy.cpio", "legacy-cp932.zip"}) {
    SCOPED_TRACE(fixture);
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(Fixture(fixture), bytes));
    const std::string archive = scratch_ + "/" + fixture;
    ASSERT_TRUE(WriteFileBytes(archive, bytes));
    // The file entries' names as listed, and as the engine compares them.
    auto files = [&](bool compared) {
      std::vector<std::string> names;
      for (const Listed& e : CheckLines(RunArc({"list", "--in", EngineFormOf(archive)}), "list")) {
        if (e.size <= 0) continue;
        std::string name = e.name;
        if (compared) std::replace(name.begin(), name.end(), '\\', '/');
        names.push_back(name);
      }
      return names;
    };
    const std::vector<std::string> listed = files(false);
    ASSERT_GE(listed.size(), 2u);
    std::vector<std::string> kept = files(true);
    kept.erase(kept.begin());

    ArcRun run = RunArc({"delete", "--in", EngineFormOf(archive), "--only", listed[0]});
    ASSERT_EQ(run.exitCode, 0) << listed[0] << "\n" << run.out << run.err;
    CheckLines(run, "delete");
    EXPECT_EQ(files(true), kept);

    const std::string from = files(false)[0];
    run = RunArc({"rename", "--in", EngineFormOf(archive), "--from", from, "--to", "renamed"});
    ASSERT_EQ(run.exitCode, 0) << from << "\n" << run.out << run.err;
    CheckLines(run, "rename");
    const std::vector<std::string> after = files(true);
    EXPECT_EQ(after.size(), kept.size());
    for (std::size_t k = 1; k < kept.size(); ++k)
      EXPECT_NE(std::find(after.begin(), after.end(), kept[k]), after.end()) << kept[k];
  }
}

#ifndef _WIN32
// A path given with a byte that is no UTF-8 reaches the error line as a
// character, so the line still parses (Windows hands the engine UTF-16
// arguments, which cannot hold such a byte).
TEST_F(LegacyNames, ErrorLineQuotingAPathOfRawBytesIsJson) {
  const std::string missing = scratch_ + "/gone-\xFF\xFE.zip";
  for (const char* subcommand : {"list", "test", "extract"}) {
    const ArcRun run = RunArc({subcommand, "--in", missing, "--dest", scratch_ + "/out-\xFF"});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    ASSERT_EQ(run.OutLines().size(), 1u) << run.out;
    CheckLines(run, subcommand);
  }
  // Progress lines carry the path written on disk.
  const std::string dest = scratch_ + "/dest-\xFF";
  const ArcRun run = RunArc({"extract", "--in", Fixture("legacy.cpio"), "--dest", dest});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  CheckLines(run, "extract");
  EXPECT_NE(run.out.find("\"op\":\"progress\""), std::string::npos) << run.out;
}
#endif

}  // namespace
