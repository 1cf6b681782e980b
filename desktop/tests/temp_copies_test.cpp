// The temporary-copy cleaner over a directory tree held in the test, which
// answers name searches as the system does: a pattern matches a long name or
// an 8.3 short name, and links are reported as links. (Wine shows neither
// short names nor junctions; the Windows test covers the real folders.)
#include "desktop/jobs/temp_copies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace qbzip {
namespace {

// Folds ASCII letters only, which is enough for the names in this tree.
wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }
std::wstring Lowered(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), Lower);
  return text;
}

// "qbd*.tmp" or "*": one star at most.
bool Matches(const std::wstring& pattern, const std::wstring& name) {
  const std::wstring p = Lowered(pattern), n = Lowered(name);
  const std::size_t star = p.find(L'*');
  if (star == std::wstring::npos) return p == n;
  const std::wstring head = p.substr(0, star), tail = p.substr(star + 1);
  // The length is checked first, so head and tail cannot overlap and the subtraction below cannot
  // wrap. "qbd*.tmp" needs 3 + 4 characters: "qbd.tmp" just fits, with nothing for the star.
  return n.size() >= head.size() + tail.size() && n.compare(0, head.size(), head) == 0 &&
         n.compare(n.size() - tail.size(), tail.size(), tail) == 0;
}

// The two flags are independent: a junction is both directory and link, a symbolic link to a file
// is a link only.
struct Node {
  bool directory = false;
  bool link = false;
  std::uint64_t size = 0;
  std::wstring shortName;
  bool held = false;  // open elsewhere: cannot be deleted
};

// A flat map from full path to node stands for the disk. Files() hands out callbacks that work on
// this object through `this`, so the tree must outlive them and stay where it is. Each search and
// each attempted change is logged for the tests to inspect.
class FakeTree {
 public:
  void Folder(const std::wstring& path, const std::wstring& shortName = L"") { Add(path, {true, false, 0, shortName}); }
  void File(const std::wstring& path, std::uint64_t size, bool held = false) {
    Node node;
    node.size = size;
    node.held = held;
    Add(path, node);
  }
  void Link(const std::wstring& path, bool toFolder) { Add(path, {toFolder, true, 0, L""}); }
  bool Has(const std::wstring& path) const { return nodes_.count(path) != 0; }
  const std::vector<std::wstring>& Searches() const { return searches_; }

  // With allowChanges false the deletions are still logged, but the tree stays as it was.
  TempCopyFiles Files(bool allowChanges = true) {
    TempCopyFiles files;
    files.list = [this](const std::wstring& pattern) {
      searches_.push_back(pattern);
      // Splits at the last backslash, which the pattern must have: "T\qbd*.tmp" becomes folder "T"
      // and glob "qbd*.tmp".
      const std::size_t cut = pattern.rfind(L'\\');
      const std::wstring folder = pattern.substr(0, cut), glob = pattern.substr(cut + 1);
      std::vector<TempCopyEntry> found;
      // A link is a leaf here: searching below one would be following it.
      if (!nodes_.count(folder) || nodes_.at(folder).link || !nodes_.at(folder).directory) return found;
      // As on Windows, a full listing includes the two dot entries, marked as directories. A
      // cleaner that did not skip them would walk in circles or climb out of the folder.
      if (glob == L"*") {
        found.push_back({L".", true, false, 0});
        found.push_back({L"..", true, false, 0});
      }
      for (const auto& [path, node] : nodes_) {
        if (path.size() <= folder.size() + 1 || path.compare(0, folder.size() + 1, folder + L"\\") != 0) continue;
        const std::wstring name = path.substr(folder.size() + 1);
        // A further backslash means the path lies deeper; a search returns direct children only.
        if (name.find(L'\\') != std::wstring::npos) continue;
        // Either name can match, but the entry carries the long one. "qb data.tmp" is thus found
        // by "qbd*.tmp" through QBDATA~1.TMP, and the cleaner has to check the long name itself.
        if (Matches(glob, name) || (!node.shortName.empty() && Matches(glob, node.shortName))) {
          found.push_back({name, node.directory, node.link, node.size});
        }
      }
      return found;
    };
    files.deleteFile = [this, allowChanges](const std::wstring& path) {
      // Logged before the conditions, so refused attempts are on record too.
      changes_.push_back(L"delete " + path);
      auto node = nodes_.find(path);
      // A directory, a junction included, or a file held open is silently left in place, and the
      // caller is not told.
      if (allowChanges && node != nodes_.end() && !node->second.held && (!node->second.directory)) nodes_.erase(node);
    };
    files.removeDirectory = [this, allowChanges](const std::wstring& path) {
      changes_.push_back(L"rmdir " + path);
      auto node = nodes_.find(path);
      if (!allowChanges || node == nodes_.end() || !node->second.directory) return;
      for (const auto& [other, ignored] : nodes_) {
        // A folder goes only when nothing is left below it, so its contents must be removed first.
        // A link is exempt, as its contents belong to its target. The added backslash keeps
        // "T\qbd1.tmpx" from counting as a child of "T\qbd1.tmp".
        if (!node->second.link && other.compare(0, path.size() + 1, path + L"\\") == 0) return;  // not empty
      }
      nodes_.erase(node);
    };
    return files;
  }
  const std::vector<std::wstring>& Changes() const { return changes_; }

 private:
  // Parents are not created: a file shows up in a search only if its folder was added as well.
  void Add(const std::wstring& path, Node node) { nodes_[path] = node; }
  std::map<std::wstring, Node> nodes_;
  std::vector<std::wstring> searches_;
  std::vector<std::wstring> changes_;
};

// The user's temporary folder with two copies of ours, decoys, links and
// a link target outside that must survive everything.
FakeTree TempWithCopies() {
  // Our copies hold 100 + 2000 bytes in qbd1.tmp and 30 in QBV7.TMP, 2130 in all. The decoys have
  // sizes of their own, so counting one by mistake would change the sum.
  FakeTree tree;
  tree.Folder(L"T");
  tree.Folder(L"T\\qbd1.tmp");
  tree.File(L"T\\qbd1.tmp\\a.txt", 100);
  tree.Folder(L"T\\qbd1.tmp\\sub");
  tree.File(L"T\\qbd1.tmp\\sub\\b.bin", 2000);
  tree.Link(L"T\\qbd1.tmp\\sub\\outside", true);   // junction into the user's files
  tree.Link(L"T\\qbd1.tmp\\note.lnk", false);      // file symbolic link
  tree.Folder(L"T\\QBV7.TMP");
  tree.File(L"T\\QBV7.TMP\\c.doc", 30);
  tree.File(L"T\\qbd2.tmp", 999);                      // a plain file of the pattern
  tree.Folder(L"T\\qb data.tmp", L"QBDATA~1.TMP");    // fits only by its short name
  tree.File(L"T\\qb data.tmp\\keep.txt", 5);
  tree.Folder(L"T\\qbd1.tmpx", L"QBD1~1.TMP");        // likewise
  tree.File(L"T\\qbd1.tmpx\\keep.txt", 7);
  tree.Folder(L"T\\other");
  tree.File(L"T\\other\\keep.txt", 11);
  tree.Link(L"T\\qbv9.tmp", true);                     // a link named like ours
  tree.Folder(L"Users\\me\\Documents");
  tree.File(L"Users\\me\\Documents\\precious.txt", 4000);
  return tree;
}

// A name is ours when it starts with the prefix and ends in ".tmp", whatever its case. Nothing
// needs to stand between them, but nothing may follow: "qbd.tmp" passes, "qbd1.tmpx" does not.
TEST(TempCopies, LongNamesDecideWhichFoldersAreOurs) {
  struct Case {
    const wchar_t* name;
    const wchar_t* prefix;
    bool ours;
  };
  const Case cases[] = {
      {L"qbd1.tmp", L"qbd", true},       {L"QBD1.TMP", L"qbd", true},    {L"qbd.tmp", L"qbd", true},
      {L"qbv.x.tmp", L"qbv", true},      {L"qb data.tmp", L"qbd", false}, {L"qbd1.tmpx", L"qbd", false},
      {L"qbd1.tm", L"qbd", false},       {L"qbdtmp", L"qbd", false},     {L"qbd1.tmp", L"qbv", false},
      {L"xqbd1.tmp", L"qbd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTempCopyName(c.name, c.prefix), c.ours) << c.name;
}

TEST(TempCopies, SizingCountsOurFoldersOnlyAndChangesNothing) {
  FakeTree tree = TempWithCopies();
  // Starts at a wrong value, so the 3 below must have been stored rather than added.
  std::uint32_t folders = 99;
  EXPECT_EQ(CleanTempCopiesIn(L"T", false, &folders, tree.Files()), 100u + 2000u + 30u);
  EXPECT_EQ(folders, 3u);  // qbd1.tmp, QBV7.TMP and the link qbv9.tmp
  EXPECT_TRUE(tree.Changes().empty());
  for (const std::wstring& search : tree.Searches()) {
    // A link may appear among the results of a search, but its name must not become part of the
    // next pattern.
    EXPECT_EQ(search.find(L"outside"), std::wstring::npos) << "followed a link: " << search;
    EXPECT_EQ(search.find(L"qbv9.tmp\\"), std::wstring::npos) << "followed a link: " << search;
  }
}

TEST(TempCopies, CleaningRemovesOurFoldersAndLinksAsLinks) {
  FakeTree tree = TempWithCopies();
  std::uint32_t folders = 0;
  // The same total as from sizing alone, this time with the folders removed.
  EXPECT_EQ(CleanTempCopiesIn(L"T", true, &folders, tree.Files()), 2130u);
  EXPECT_EQ(folders, 3u);
  for (const wchar_t* gone : {L"T\\qbd1.tmp", L"T\\QBV7.TMP", L"T\\qbv9.tmp"}) EXPECT_FALSE(tree.Has(gone)) << gone;
  for (const wchar_t* kept : {L"T\\qbd2.tmp", L"T\\qb data.tmp\\keep.txt", L"T\\qbd1.tmpx\\keep.txt",
                              L"T\\other\\keep.txt", L"Users\\me\\Documents\\precious.txt"}) {
    EXPECT_TRUE(tree.Has(kept)) << kept;
  }
  // Links go with the call for their kind, never through what they point to.
  const std::vector<std::wstring>& changes = tree.Changes();
  // Exactly one attempt for each change, so a link tried with both calls, or twice with one, would
  // fail here only if the same entry were repeated.
  auto has = [&](const std::wstring& change) { return std::count(changes.begin(), changes.end(), change) == 1; };
  EXPECT_TRUE(has(L"rmdir T\\qbd1.tmp\\sub\\outside"));
  EXPECT_TRUE(has(L"delete T\\qbd1.tmp\\note.lnk"));
  EXPECT_TRUE(has(L"rmdir T\\qbv9.tmp"));
  for (const std::wstring& change : changes) EXPECT_EQ(change.find(L"Users"), std::wstring::npos) << change;

  // A second look finds nothing of ours and must overwrite the 7 with 0.
  folders = 7;
  EXPECT_EQ(CleanTempCopiesIn(L"T", false, &folders, tree.Files()), 0u);
  EXPECT_EQ(folders, 0u);
}

TEST(TempCopies, AFileInUseKeepsItsFolderCounted) {
  FakeTree tree;
  tree.Folder(L"T");
  tree.Folder(L"T\\qbv1.tmp");
  // Held open, so the deletion leaves it, and its folder cannot go either because it is not empty.
  tree.File(L"T\\qbv1.tmp\\open.txt", 50, true);
  tree.File(L"T\\qbv1.tmp\\done.txt", 70);
  // The counter is optional: null is accepted.
  CleanTempCopiesIn(L"T", true, nullptr, tree.Files());
  EXPECT_TRUE(tree.Has(L"T\\qbv1.tmp\\open.txt"));
  EXPECT_FALSE(tree.Has(L"T\\qbv1.tmp\\done.txt"));
  std::uint32_t left = 0;
  // Of the 120 bytes only the 50 in use are left, and the folder still counts as one copy.
  EXPECT_EQ(CleanTempCopiesIn(L"T", false, &left, tree.Files()), 50u);
  EXPECT_EQ(left, 1u);
}

// An empty folder path ends the call before any search, even with cleaning asked for. The counter
// keeps its 42, unlike after a search that finds nothing, which stores 0.
TEST(TempCopies, NoTemporaryFolderLeavesTheCounterAlone) {
  FakeTree tree = TempWithCopies();
  std::uint32_t folders = 42;
  EXPECT_EQ(CleanTempCopiesIn(L"", true, &folders, tree.Files()), 0u);
  EXPECT_EQ(folders, 42u);
  EXPECT_TRUE(tree.Searches().empty());
}

}  // namespace
}  // namespace qbzip
