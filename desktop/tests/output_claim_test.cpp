// The claim a new archive's job holds on its name while the engine runs:
// which name it gets when something appeared under the planned one, and
// what giving it up removes. The naming over a pretend create; the claim
// itself on the real disk (the native build's files, or Windows' under Wine).
#include "desktop/jobs/output_claim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using qbzip::ClaimCreate;
using qbzip::FileIdentity;
using Paths = std::vector<std::wstring>;

TEST(OutputClaim, TakesTheNextFreeNameWhenThePlannedOneAppeared) {
  const std::wstring planned = L"C:\\w\\data.zip";
  const struct {
    const char* what;
    std::set<std::wstring> appeared;  // what the exclusive create finds standing
    std::set<std::wstring> known;     // what the taken test already knows
    std::wstring failsOn;             // a create that fails for another reason
    std::wstring path;
    bool held;
    Paths tried;
    std::wstring plannedName = L"C:\\w\\data.zip";
  } cases[] = {
      {"free", {}, {}, L"", planned, true, {planned}},
      {"a file appeared under it", {planned}, {}, L"", L"C:\\w\\data (2).zip", true,
       {planned, L"C:\\w\\data (2).zip"}},
      {"under its next name too", {planned, L"C:\\w\\data (2).zip"}, {}, L"", L"C:\\w\\data (3).zip", true,
       {planned, L"C:\\w\\data (2).zip", L"C:\\w\\data (3).zip"}},
      // A split run's taken test also knows names of which a piece exists.
      {"the next name is known as taken", {planned}, {L"C:\\w\\data (2).zip"}, L"", L"C:\\w\\data (3).zip", true,
       {planned, L"C:\\w\\data (3).zip"}},
      {"no file can be made there", {}, {}, planned, planned, false, {planned}},
      {"a numbered name counts on", {L"C:\\w\\data (2).zip"}, {}, L"", L"C:\\w\\data (3).zip", true,
       {L"C:\\w\\data (2).zip", L"C:\\w\\data (3).zip"}, L"C:\\w\\data (2).zip"},
      {"no file can be made under the next name", {planned}, {}, L"C:\\w\\data (2).zip", L"C:\\w\\data (2).zip", false,
       {planned, L"C:\\w\\data (2).zip"}},
  };
  for (const auto& c : cases) {
    Paths tried;
    const qbzip::NameClaim claim = qbzip::ClaimFreeName(
        c.plannedName, [&](const std::wstring& path) { return c.known.count(path) != 0; },
        [&](const std::wstring& path, FileIdentity& made) {
          tried.push_back(path);
          if (path == c.failsOn) return ClaimCreate::Failed;
          if (c.appeared.count(path) != 0) return ClaimCreate::Taken;
          made = {7, tried.size()};
          return ClaimCreate::Made;
        });
    EXPECT_EQ(claim.path, c.path) << c.what;
    EXPECT_EQ(claim.held, c.held) << c.what;
    EXPECT_EQ(tried, c.tried) << c.what;
    if (c.held) {
      EXPECT_EQ(claim.identity, (FileIdentity{7, tried.size()})) << c.what;
    }
  }
}

TEST(OutputClaim, EveryNumberedNameTakenEndsUnheld) {
  int tries = 0;
  const qbzip::NameClaim claim = qbzip::ClaimFreeName(
      L"C:\\w\\data.zip", [](const std::wstring&) { return true; },
      [&](const std::wstring&, FileIdentity&) {
        ++tries;
        return ClaimCreate::Taken;
      });
  EXPECT_EQ(claim.path, L"C:\\w\\data.zip");
  EXPECT_FALSE(claim.held);
  EXPECT_EQ(tries, 1);
}

class OutputClaimOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("qb-claim-" + std::to_string(ProcessId()) + "-" + test->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  static unsigned long ProcessId() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
  }
  static void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A move that replaces what stands under `to`, as the engine's final move.
  static bool MoveOver(const fs::path& from, const fs::path& to) {
#if defined(_WIN32)
    return MoveFileExW(from.wstring().c_str(), to.wstring().c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    return names;
  }

  fs::path dir_;
};

TEST_F(OutputClaimOnDisk, HoldsTheNameAndGivesUpOnlyItsOwnEmptyFile) {
  const struct {
    const char* what;
    void (*meanwhile)(const fs::path& out);  // what happens while the run goes on
    std::set<std::string> after;             // the folder once the claim is given up
    std::string bytes;                       // what "o.zip" then holds
  } cases[] = {
      {"a run that wrote nothing there", [](const fs::path&) {}, {}, ""},
      {"the engine's final move put the archive there",
       [](const fs::path& out) {
         Write(out.string() + ".qb-tmp-1", "PK archive");
         EXPECT_TRUE(MoveOver(out.string() + ".qb-tmp-1", out));
       },
       {"o.zip"}, "PK archive"},
      {"another program wrote into it", [](const fs::path& out) { Write(out, "theirs"); }, {"o.zip"}, "theirs"},
      {"another program put an empty file of its own there",
       [](const fs::path& out) {
         Write(out.string() + ".new", "");
         EXPECT_TRUE(MoveOver(out.string() + ".new", out));
       },
       {"o.zip"}, ""},
      {"a folder stands there now",
       [](const fs::path& out) {
         fs::remove(out);
         fs::create_directory(out);
       },
       {"o.zip"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = dir_ / "o.zip";
    {
      qbzip::OutputClaim claim(out.wstring(), [](const std::wstring&) { return false; });
      EXPECT_EQ(claim.Path(), out.wstring());
      ASSERT_TRUE(fs::is_regular_file(out)) << "no claim under the name";
      EXPECT_EQ(fs::file_size(out), 0u);
      // Another program's exclusive create finds the name taken.
      FileIdentity ignored;
      EXPECT_EQ(qbzip::CreateClaimFile(out.wstring(), ignored), ClaimCreate::Taken);
      c.meanwhile(out);
    }
    EXPECT_EQ(Names(), c.after);
    if (fs::is_regular_file(out)) {
      EXPECT_EQ(Read(out), c.bytes);
    }
    fs::remove_all(out);
  }
}

#if defined(_WIN32)
// The next name is made in Windows form ("\\" before the name), as every
// name the jobs plan.
TEST_F(OutputClaimOnDisk, AFileUnderThePlannedNameStaysAndTheNextNameIsClaimed) {
  const fs::path out = dir_ / "o.zip";
  Write(out, "the user's");
  {
    // The plan found "o.zip" free; it appeared before the claim.
    qbzip::OutputClaim claim(out.wstring(), [](const std::wstring& path) { return fs::exists(fs::path(path)); });
    EXPECT_EQ(claim.Path(), (dir_ / "o (2).zip").wstring());
    EXPECT_EQ(Names(), (std::set<std::string>{"o.zip", "o (2).zip"}));
    claim.Release();
    EXPECT_EQ(Names(), std::set<std::string>{"o.zip"});
  }
  EXPECT_EQ(Read(out), "the user's");
}
#endif

TEST_F(OutputClaimOnDisk, AFolderThatCannotHoldAFileLeavesTheNameUnheld) {
  const fs::path out = dir_ / "missing" / "o.zip";
  qbzip::OutputClaim claim(out.wstring(), [](const std::wstring& path) { return fs::exists(fs::path(path)); });
  EXPECT_EQ(claim.Path(), out.wstring());
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
