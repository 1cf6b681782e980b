// Stored names paired with the names the library lists for them, and twins
// of one listed name.
#include "engine/stored_names.h"
#include "engine/zip_central_directory.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

// The engine reads names in a UTF-8 locale.
void Utf8Locale() {
  // The static initializer runs once per process. It tries the Windows spelling of the locale
  // first, then the C library's; the locale then holds for the whole process.
  static const bool set = std::setlocale(LC_ALL, ".UTF8") || std::setlocale(LC_ALL, "C.UTF-8");
  (void)set;
}

// The same visible name in two forms: é as U+00E9 here (9 bytes in all), and below as e followed
// by the combining accent U+0301 (10 bytes).
const std::string kComposed = "caf\xC3\xA9.txt";
const std::string kDecomposed = "cafe\xCC\x81.txt";
const std::string kHangul = "\xED\x95\x9C";                          // 한
const std::string kHangulJamo = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";  // ᄒ ᅡ ᆫ

TEST(StoredNames, ListAsTheLibraryReadsThem) {
  Utf8Locale();
  // Pairing goes one way: a decomposed stored name may be listed composed, and a backslash as a
  // slash, but neither the other way round.
  const struct {
    const char* what;
    std::string stored, listed;
    bool lists;
  } cases[] = {
      {"the same bytes", "docs/a.txt", "docs/a.txt", true},
      {"decomposed, listed composed", kDecomposed, kComposed, true},
      {"Hangul jamo, listed as its syllable", kHangulJamo, kHangul, true},
      {"decomposed in a folder that holds backslashes", "d\\" + kDecomposed, "d/" + kComposed, true},
      {"backslashes, listed with slashes", "a\\b.txt", "a/b.txt", true},
      {"bytes that are no UTF-8, listed by their Latin-1 characters", "x\xE9.txt", "x\xC3\xA9.txt", true},
      {"decomposed, listed as another name", kDecomposed, "cafe.txt", false},
      {"composed, listed decomposed", kComposed, kDecomposed, false},
      {"a slash listed as a backslash", "a/b.txt", "a\\b.txt", false},
      {"another ASCII name", "a.txt", "b.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StoredNamesListAs({{c.stored, c.listed}}), c.lists);
    // The same through the central directory's pairing, which list and the
    // ZIP copy use, among names that need no conversion.
    CdRecord plain, record;
    plain.name = "plain.txt";
    record.name = c.stored;
    record.utf8 = true;
    // Equal sizes throughout leave the middle name as the only thing that can decide the pairing.
    record.uncompressed = plain.uncompressed = 4;
    std::vector<std::int64_t> sizes;
    EXPECT_EQ(PairCentralDirectory({plain, record, plain}, {{"plain.txt", 4}, {c.listed, 4}, {"plain.txt", 4}}, sizes),
              c.lists);
  }
}

TEST(StoredNames, ComposedByTheLibrary) {
  Utf8Locale();
  // More names than one memory archive takes.
  std::vector<std::string> texts(3000, kDecomposed);
  // Three texts that differ in kind follow the 3000: one that needs no change, one with a byte
  // that is no UTF-8 and must come back as it was, and one that composes. Their places, 3000 to
  // 3002, show that the order is kept.
  texts.push_back("ascii");
  texts.push_back(std::string("bad \xFF"));
  texts.push_back(kHangulJamo);
  const std::vector<std::string> composed = ComposedAsLibraryReads(texts);
  ASSERT_EQ(composed.size(), texts.size());
  for (std::size_t i = 0; i < 3000; ++i) ASSERT_EQ(composed[i], kComposed) << i;
  EXPECT_EQ(composed[3000], "ascii");
  EXPECT_EQ(composed[3001], "bad \xFF");
  EXPECT_EQ(composed[3002], kHangul);
}

TEST(StoredNames, TwinsOfOneListedName) {
  // The two lists run in parallel: the same index is the same entry, as listed and as stored.
  // Entries 1 and 2 share a listed name but not a stored one, so that name is ambiguous; entries 3
  // and 4 agree in both.
  const std::vector<std::string> keys = {"a.txt", kComposed, kComposed, "d/x", "d/x", "d"};
  const std::vector<std::string> stored = {"a.txt", kComposed, kDecomposed, "d/x", "d/x", "d"};
  const struct {
    const char* what;
    std::vector<std::string> items;
    std::vector<std::string> stored;
    std::string ambiguous;
  } cases[] = {
      {"twins stored under two names", {kComposed}, stored, kComposed},
      {"the first such item of several", {"a.txt", "d/x", kComposed}, stored, kComposed},
      {"twins stored alike", {"d/x"}, stored, ""},
      {"a folder above twins stored alike", {"d"}, stored, ""},
      {"stored names not known", {kComposed}, {}, ""},
      {"backslash and slash forms of one name", {"d/x"}, {"a.txt", kComposed, kComposed, "d\\x", "d/x", "d"}, "d/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty result means that no item is ambiguous. For a.txt, d/x and the composed name, the
    // first two are passed over and the third is returned.
    EXPECT_EQ(FirstItemOfTwins(c.items, keys, c.stored), c.ambiguous);
  }
}

}  // namespace
