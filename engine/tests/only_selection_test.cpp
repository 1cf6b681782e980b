// Which item of a delete's selection an entry falls under: the first one
// that is its name or a folder above it, as a scan of the whole selection
// finds it, with each item kept once.
#include "engine/only_selection.h"

#include <gtest/gtest.h>

#include <random>

namespace {

OnlySelection SelectionOf(const std::vector<std::string>& items) {
  OnlySelection selection;
  for (const std::string& item : items) selection.Add(item);
  return selection;
}

// The scan the lookup stands for: every item in order, the first that is
// the key or a folder the key lies below.
int FirstByScan(const std::vector<std::string>& items, const std::string& key) {
  for (std::size_t j = 0; j < items.size(); ++j)
    if (key == items[j] || key.rfind(items[j] + "/", 0) == 0) return static_cast<int>(j);
  return -1;
}

TEST(OnlySelection, FirstMatchingItem) {
  const struct {
    const char* what;
    std::vector<std::string> items;
    std::string key;
    int first;
  } cases[] = {
      {"the entry itself", {"x.txt", "a/b.txt"}, "a/b.txt", 1},
      {"a folder above it", {"x.txt", "a"}, "a/b/c.txt", 1},
      {"a nearer folder given first", {"a/b", "a"}, "a/b/c.txt", 0},
      {"the farther folder given first", {"a", "a/b"}, "a/b/c.txt", 0},
      {"a file item before its folder", {"d/f.txt", "d"}, "d/f.txt", 0},
      {"its folder before the file item", {"d", "d/f.txt"}, "d/f.txt", 0},
      {"another file of that folder", {"d/f.txt", "d"}, "d/g.txt", 1},
      {"a name that only begins like the item", {"a/b"}, "a/bc/d.txt", -1},
      {"a folder that only begins like the item", {"dir"}, "dir2/x.txt", -1},
      {"a folder above the item", {"a/b"}, "a", -1},
      {"no item at all", {}, "a", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SelectionOf(c.items).Match(c.key), c.first);
    EXPECT_EQ(FirstByScan(c.items, c.key), c.first);
  }
}

TEST(OnlySelection, EachItemOnceInItsFirstPlace) {
  OnlySelection selection;
  EXPECT_TRUE(selection.Add("x"));
  EXPECT_TRUE(selection.Add("a"));
  EXPECT_FALSE(selection.Add("x"));
  EXPECT_TRUE(selection.Add("a/b"));
  EXPECT_FALSE(selection.Add("a"));
  EXPECT_EQ(selection.Items(), (std::vector<std::string>{"x", "a", "a/b"}));
  EXPECT_EQ(selection.Match("x"), 0);
  EXPECT_EQ(selection.Match("a/b"), 1);
}

// Many entries and items over a few folders, in every order: the lookup
// answers as the scan does.
TEST(OnlySelection, AnswersAsTheScanDoes) {
  std::mt19937 random(38);
  const std::vector<std::string> parts = {"a", "b", "ab", "a.b", "c d", "\xED\x95\x9C"};
  const auto name = [&] {
    std::string text = parts[random() % parts.size()];
    for (unsigned depth = random() % 4; depth > 0; --depth) text += "/" + parts[random() % parts.size()];
    return text;
  };
  for (int round = 0; round < 50; ++round) {
    std::vector<std::string> unique;
    OnlySelection selection;
    for (unsigned n = random() % 12; n > 0; --n) {
      const std::string item = name();
      if (selection.Add(item)) unique.push_back(item);
    }
    EXPECT_EQ(selection.Items(), unique);
    for (int k = 0; k < 40; ++k) {
      const std::string key = name();
      ASSERT_EQ(selection.Match(key), FirstByScan(unique, key)) << key;
    }
  }
}

}  // namespace
