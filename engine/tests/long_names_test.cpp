// Names deeper or longer than the disk can take: each one ends in an error
// line or a correct extraction, never in an abort, never under a shortened
// name, and memory stays in proportion to the archive (natively the engine
// runs under a memory limit; a square of a 10,000-folder path would not fit).
#include "engine/tests/run_engine.h"
#include "engine/tests/write_fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t k = 0; k < times; ++k) text += piece;
  return text;
}

// A ZIP of the given (name, data) entries, written with the archive library.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const auto& [name, data] : entries) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname_utf8(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << name.size();
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// The engine under a memory limit where the build can set one: the address
// sanitizer reserves far more address space than any ulimit would allow, so
// there it is its own resident-memory limit instead.
ArcRunOptions UnderMemoryLimit() {
  ArcRunOptions options;
#if defined(__SANITIZE_ADDRESS__)
  const char* current = std::getenv("ASAN_OPTIONS");
  options.env = {{"ASAN_OPTIONS", std::string(current ? current : "") + ":hard_rss_limit_mb=400"}};
#elif !defined(_WIN32)
  options.memoryLimitMiB = 512;
#endif
  return options;
}

// Wine resolves every path one folder at a time on the host, so a chain of
// folders costs it the square of its depth in lookups: a thousand folders
// take it a minute. The Windows build therefore checks shallower chains; the
// refusals are the same.
#ifdef _WIN32
constexpr std::size_t kDeepButFine = 150;
#else
constexpr std::size_t kDeepButFine = 1000;
#endif

const char kPathTooLong[] = "경로가 너무 깁니다(이 시스템은 ";
const char kNameTooLong[] = "이름 한 조각이 너무 깁니다(이 디스크는 ";

TEST(LongNames, EachEndsInAnErrorLineOrACorrectExtraction) {
#ifndef _WIN32
  const std::string deep10k = Repeat("a/", 10000) + "f.txt";      // 20 KB, within the Windows limit
#endif
  const std::string deep30k = Repeat("a/", 30000) + "f.txt";      // 60 KB, beyond every limit
  const std::string long_name = "dir/" + std::string(300, 'n') + ".txt";
  const std::string over_32k = Repeat(std::string(200, 'p') + "/", 170) + "f.txt";  // 34 KB of short names
  struct Case {
    const char* label;
    std::string name;
    const char* message;  // the error the run must end with; null: it may also extract
  } cases[] = {
#ifndef _WIN32
      // Within the Windows limit, so there the writer would make the folders
      // one by one (see kDeepButFine); natively beyond the system's limit.
      {"depth 10,000", deep10k, kPathTooLong},
#endif
      {"depth 30,000", deep30k, kPathTooLong},
      {"one 300-character name", long_name, kNameTooLong},
      {"path over 32,767 characters", over_32k, kPathTooLong},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string zip = dir / "deep.zip";
    const std::string dest = dir / "out";
    fs::remove_all(dest);
    // A good entry first: the refusal must take it back too.
    WriteZip(zip, {{"first.txt", "first"}, {c.name, "deep"}});
    ArcRun run = RunKo({"extract", "--in", zip, "--dest", dest}, UnderMemoryLimit());
    ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << "exit " << run.exitCode << "\n" << run.err.substr(0, 2000);
    if (run.exitCode == 0) {
      EXPECT_EQ(c.message, nullptr) << run.out.substr(0, 500);
      EXPECT_EQ(ReadFile(dest + "/" + c.name), "deep");
      continue;
    }
    const std::string last = run.LastOutLine();
    EXPECT_EQ(last.rfind("{\"op\":\"error\",\"msg\":\"", 0), 0u) << last.substr(0, 500);
    if (c.message) {
      EXPECT_NE(last.find(c.message), std::string::npos) << last.substr(0, 500);
    }
    // The message names the entry without carrying all of it.
    EXPECT_LT(last.size(), 2000u);
    EXPECT_FALSE(fs::exists(dest)) << "the run left what it made";
  }
}

// A deep name the disk can take comes out whole, and a run that fails after
// it takes every one of its folders back.
TEST(LongNames, DeepFoldersComeOutAndGoBack) {
  ScratchDir dir;
  const std::string deep = Repeat("d/", kDeepButFine) + "f.txt";
  const std::string zip = dir / "deep.zip";
  WriteZip(zip, {{deep, "deep"}});
  ArcRun run = RunKo({"extract", "--in", zip, "--dest", dir / "ok"}, UnderMemoryLimit());
  ASSERT_EQ(run.exitCode, 0) << run.out.substr(0, 500);
  EXPECT_EQ(ReadFile(dir / ("ok/" + deep)), "deep");

  // A second entry that cannot be written (a name the disk cannot take).
  WriteZip(zip, {{deep, "deep"}, {"x/" + std::string(300, 'n'), "no"}});
  run = RunKo({"extract", "--in", zip, "--dest", dir / "failed"}, UnderMemoryLimit());
  EXPECT_EQ(run.exitCode, 1) << run.out.substr(0, 500);
  EXPECT_FALSE(fs::exists(dir / "failed"));
}

}  // namespace
