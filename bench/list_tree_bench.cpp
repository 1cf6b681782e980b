// The desktop's side of opening a large archive, for bench/list-bench and
// for profiling, as the window's archive loader does it: the listing through
// the engine runner (ListArchiveEntries, the listing with sizes and times)
// with the tree and the stored-name index built while it arrives; then what
// the UI thread does with it: the rows of the folder shown first, sorted by
// name. Prints the entry count, the tree's file count and the row count on
// standard output, so a run that lost entries shows, and the time of each
// step on standard error.
//
//   list_tree_bench <archive> [folder shown first]
#include "desktop/jobs/archive_operations.h"
#include "desktop/jobs/archive_tree.h"
#include "desktop/jobs/utf8.h"
#include "desktop/window/stored_names.h"
#ifdef _WIN32
#include "desktop/jobs/korean_collation.h"
#endif

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds since `start`, and `start` moved on to now.
double Lap(Clock::time_point& start) {
  const Clock::time_point now = Clock::now();
  const double seconds = std::chrono::duration<double>(now - start).count();
  start = now;
  return seconds;
}

int CompareNames(const std::wstring& a, const std::wstring& b) {
#ifdef _WIN32
  return qbzip::CompareKorean(a, b);
#else
  return std::wcscmp(a.c_str(), b.c_str());
#endif
}

std::string NameKey(const std::wstring& text) {
#ifdef _WIN32
  return qbzip::KoreanSortKey(text);
#else
  return qbzip::ToUtf8(text);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: list_tree_bench <archive> [folder shown first]\n");
    return 2;
  }
  const std::wstring folder = argc == 3 ? qbzip::FromUtf8(argv[2]) : std::wstring();
  Clock::time_point start = Clock::now();
  std::vector<qbzip::ListedEntry> entries;
  qbzip::TreeBuilder builder;
  qbzip::StoredNameIndex index;
  qbzip::EngineResult result = qbzip::ListArchiveEntries(
      qbzip::FromUtf8(argv[1]), L"", entries, {}, [&](const qbzip::ListedEntry& entry, std::size_t position) {
        builder.Add(entry);
        qbzip::AddStoredName(index, entry.name, position);
      });
  if (!result.ok) {
    std::fprintf(stderr, "listing failed: %s\n", result.error.c_str());
    return 1;
  }
  std::unique_ptr<qbzip::Node> root = builder.Finish();
  const double listing = Lap(start);
  const long long files = static_cast<long long>(root->fileCount);

  const std::vector<qbzip::ListRow> rows = qbzip::FolderRows(*root, folder, L"", 0, 1, CompareNames, {}, NameKey);
  const double folderRows = Lap(start);

  root.reset();
  const double teardown = Lap(start);

  std::printf("entries %zu files %lld rows %zu\n", entries.size(), files, rows.size());
  std::fprintf(stderr,
               "listing with tree and names %.3f s, folder rows %.3f s, tree freed %.3f s\n", listing,
               folderRows, teardown);
  return 0;
}
