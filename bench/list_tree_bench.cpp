// The desktop's side of opening a large archive, for bench/list-bench: the
// listing through the engine runner (ListArchiveEntries, the listing with
// sizes and times the tree needs) and the tree built from it. Prints the
// entry count and the tree's file count, so a run that lost entries shows.
#include "desktop/jobs/archive_operations.h"
#include "desktop/jobs/archive_tree.h"
#include "desktop/jobs/utf8.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: list_tree_bench <archive>\n");
    return 2;
  }
  std::vector<qbzip::ListedEntry> entries;
  qbzip::EngineResult result = qbzip::ListArchiveEntries(qbzip::FromUtf8(argv[1]), L"", entries);
  if (!result.ok) {
    std::fprintf(stderr, "listing failed: %s\n", result.error.c_str());
    return 1;
  }
  std::unique_ptr<qbzip::Node> root = qbzip::BuildTree(entries);
  std::printf("entries %zu files %lld\n", entries.size(), static_cast<long long>(root->fileCount));
  return 0;
}
