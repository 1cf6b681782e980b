// An edited archive keeps what protected it: a read-only archive is refused
// with nothing written, the replacement gets the original's permissions (on
// Windows its attributes and access rights), and an archive named through a
// symbolic link is replaced where the link points, the link staying a link.
#include "engine/tests/run_engine.h"
#include "engine/tests/write_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

const char kReadOnly[] =
    "읽기 전용 압축 파일은 고칠 수 없습니다(아무것도 쓰지 않았습니다) — 읽기 전용을 풀고 다시 시도해 주십시오: ";

// The refusal's error line for `path` (backslashes escaped as in JSON).
std::string ReadOnlyLine(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return ExpectedErrorLine(kReadOnly + escaped);
}

// The three edits, each on an archive holding a.txt and b.txt.
std::vector<std::pair<std::string, std::vector<std::string>>> Edits(const std::string& zip, const std::string& more) {
  return {
      {"delete", {"delete", "--in", zip, "--only", "a.txt"}},
      {"rename", {"rename", "--in", zip, "--from", "a.txt", "--to", "c.txt"}},
      {"append", {"add", "--out", zip, "--append", zip, more}},
  };
}

class Protection : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "src/a.txt", "a");
    WriteFile(dir / "src/b.txt", "b");
    WriteFile(dir / "more.txt", "more");
    original = dir / "original.zip";
    ASSERT_EQ(RunKo({"add", "--out", original, "--base", dir / "src", dir / "src"}).exitCode, 0);
    original_bytes = ReadFile(original);
  }

  void Fresh(const std::string& path) {
    std::error_code ec;
#ifdef _WIN32
    SetFileAttributesW(fs::path(path).c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
#endif
    fs::remove(path, ec);
    fs::copy_file(original, path);
  }

  void ExpectNoLeftovers() {
    EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-tmp-"), 0);
    EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-bak-"), 0);
  }

  ScratchDir dir;
  std::string original;
  std::string original_bytes;
};

void MarkReadOnly(const std::string& path) {
#ifdef _WIN32
  ASSERT_TRUE(SetFileAttributesW(fs::path(path).c_str(), FILE_ATTRIBUTE_READONLY));
#else
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
#endif
}

bool IsMarkedReadOnly(const std::string& path) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(fs::path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
#else
  return (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none;
#endif
}

// An archive made read-only while the run is under way, after the run's
// first look at it: the n-th look waits for the test's file (the fault
// plan's await), which the test makes once it has set the flag.
TEST_F(Protection, MadeReadOnlyDuringTheRunIsRefusedBeforeItIsReplaced) {
  struct Row {
    const char* what;
    const char* plan;    // {go}: the file the run waits for
    const char* marker;  // the flag is set once a name holding this is there
  };
  const Row rows[] = {
      {"while the new archive was written", "readonly:2:await={go}", ".qb-tmp-"},
      {"while the backup was copied (no hard links)", "link:1,readonly:3:await={go}", ".qb-bak-"},
#ifndef _WIN32
      // A second name of a read-only file is removed like any other here;
      // on Windows the flag, shared by both names, would keep it.
      {"once the backup link was made", "readonly:3:await={go}", ".qb-bak-"},
#endif
  };
  const std::string zip = dir / "a.zip";
  const std::string go = dir / "go";
  for (const Row& row : rows) {
    for (const auto& [label, args] : Edits(zip, dir / "more.txt")) {
      SCOPED_TRACE(std::string(row.what) + ": " + label);
      Fresh(zip);
      std::error_code ignored;
      fs::remove(go, ignored);
      std::string plan = row.plan;
      plan.replace(plan.find("{go}"), 4, go);
      ArcRunOptions options;
      options.env = {{"QB_ARC_TEST_FAIL", plan}};
      ArcRun run;
      std::atomic<bool> ended{false};
      std::thread engine([&, args = args] {
        run = RunKo(args, options);
        ended = true;
      });
      while (!ended && CountNamesWith(dir.Path(), row.marker) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const bool reached = !ended;
      if (reached) MarkReadOnly(zip);
      WriteFile(go, "");
      engine.join();
      ASSERT_TRUE(reached) << "the run ended before " << row.marker << " appeared\n" << run.out << run.err;
      EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
      EXPECT_EQ(run.LastOutLine(), ReadOnlyLine(zip));
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(ReadFile(zip) == original_bytes);
      EXPECT_TRUE(IsMarkedReadOnly(zip));
      ExpectNoLeftovers();
    }
  }
  std::error_code ignored;
  fs::remove(go, ignored);
}

#ifndef _WIN32
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(Protection, ModesAreKeptAndReadOnlyIsRefused) {
  const std::string zip = dir / "a.zip";
  for (const unsigned mode : {0444u, 0600u, 0640u}) {
    for (const auto& [label, args] : Edits(zip, dir / "more.txt")) {
      SCOPED_TRACE(label + " mode " + std::to_string(mode));
      Fresh(zip);
      ASSERT_EQ(chmod(zip.c_str(), mode), 0);
      ArcRun run = RunKo(args);
      if (mode == 0444u) {
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_EQ(run.LastOutLine(), ReadOnlyLine(zip));
        EXPECT_TRUE(ReadFile(zip) == original_bytes);
      } else {
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_FALSE(ReadFile(zip) == original_bytes);
      }
      EXPECT_EQ(ModeOf(zip), mode);
      ExpectNoLeftovers();
    }
  }
}

TEST_F(Protection, ArchiveThroughALinkIsReplacedWhereTheLinkPoints) {
  const std::string real = dir / "real/a.zip";
  const std::string link = dir / "link.zip";
  fs::create_directories(dir / "real");
  for (const auto& [label, args] : Edits(link, dir / "more.txt")) {
    SCOPED_TRACE(label);
    Fresh(real);
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    fs::remove(link);
    fs::create_symlink(real, link);
    ArcRun run = RunKo(args);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path(real));
    EXPECT_FALSE(ReadFile(real) == original_bytes) << "the real archive was not edited";
    EXPECT_EQ(ModeOf(real), 0640u);
    EXPECT_EQ(CountNamesWith(dir / "real", ".qb-"), 0);
    ExpectNoLeftovers();
  }
  // A read-only archive behind a link is refused as well.
  Fresh(real);
  ASSERT_EQ(chmod(real.c_str(), 0444), 0);
  ArcRun run = RunKo({"delete", "--in", link, "--only", "a.txt"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.LastOutLine(), ReadOnlyLine(real));
  EXPECT_TRUE(fs::is_symlink(link));
}

// A new archive made over nothing gets the permissions of any new file, not
// those of the private temporary it was written as.
TEST_F(Protection, NewArchiveGetsTheUsualPermissions) {
  const mode_t mask = umask(022);
  umask(mask);
  const std::string zip = dir / "new.zip";
  ASSERT_EQ(RunKo({"add", "--out", zip, dir / "more.txt"}).exitCode, 0);
  EXPECT_EQ(ModeOf(zip), 0666u & ~mask);
}
#else
std::wstring Wide(const std::string& path) { return fs::path(path).wstring(); }

// The DACL in its text form, and whether it is the file's own.
std::wstring AccessRights(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(Wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return L"<unreadable>";
  }
  wchar_t* text = nullptr;
  std::wstring result = L"<none>";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                           &text, nullptr)) {
    result = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return result;
}

TEST_F(Protection, ReadOnlyAttributeIsRefusedOthersAndAccessRightsKept) {
  const std::string zip = dir / "a.zip";
  for (const auto& [label, args] : Edits(zip, dir / "more.txt")) {
    SCOPED_TRACE(label);
    Fresh(zip);
    ASSERT_TRUE(SetFileAttributesW(Wide(zip).c_str(), FILE_ATTRIBUTE_READONLY));
    ArcRun run = RunKo(args);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(run.LastOutLine(), ReadOnlyLine(zip));
    EXPECT_TRUE(ReadFile(zip) == original_bytes);
    EXPECT_TRUE(GetFileAttributesW(Wide(zip).c_str()) & FILE_ATTRIBUTE_READONLY);
    ExpectNoLeftovers();

    // Hidden, with access rights of its own: both survive the edit.
    Fresh(zip);
    ASSERT_TRUE(SetFileAttributesW(Wide(zip).c_str(), FILE_ATTRIBUTE_HIDDEN));
    PSECURITY_DESCRIPTOR own = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;WD)",
                                                                     SDDL_REVISION_1, &own, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(own, &present, &dacl, &defaulted);
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(Wide(zip).c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, dacl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(own);
    const std::wstring before = AccessRights(zip);
    run = RunKo(args);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_FALSE(ReadFile(zip) == original_bytes);
    EXPECT_TRUE(GetFileAttributesW(Wide(zip).c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(AccessRights(zip), before);
    ExpectNoLeftovers();
  }
}
#endif

}  // namespace
