// The password rule against the real engine's words, in the language the
// test runs in (registered in Korean and in English; the engine speaks the
// same language as its caller). The ALZ and EGG readers refuse an encrypted
// entry outright: their text speaks of encryption, but no password helps,
// so it must not lead to a password question. An encrypted ZIP without its
// password must.
#include "desktop/jobs/archive_operations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/jobs/engine_runner.h"
#include "desktop/jobs/utf8.h"
#include "desktop/tests/engine_test_support.h"
#include "engine/readers/tests/fixture_writer.h"

namespace qbzip {
namespace {

fixture::AlzItem LockedAlzItem() {
  fixture::AlzItem item("secret.txt", "locked data\n", fixture::kAlzDeflate);
  item.encrypted = true;
  return item;
}

fixture::EggItem LockedEggItem() {
  fixture::EggItem item("secret.txt", "locked data\n", fixture::kEggDeflate);
  item.encrypted = true;
  return item;
}

TEST(UnsupportedEncryption, OnlyAPasswordThatCanHelpIsAskedFor) {
  const testing::ScratchFolder dir;
  const std::wstring engine = testing::RealEnginePath();
  ASSERT_FALSE(engine.empty()) << "QB_ARC_EXE is not set";
  const std::wstring plain = dir.Wide(L"plain.txt");
  testing::WriteFile(testing::FsPath(plain), "plain\n");
  const std::wstring aes = dir.Wide(L"aes.zip");
  const EngineResult made = RunEngine(engine, {L"add", L"--format", L"zip", L"--zipenc", L"aes256", L"--password",
                                               L"pw", L"--out", aes, L"--base", testing::WideOf(dir.Path()), plain});
  ASSERT_TRUE(made.ok) << made.error;

  const struct {
    const wchar_t* name;
    std::string bytes;  // empty: already there
    const char* lead;   // how the engine's text begins
    bool asks;
  } cases[] = {
      {L"locked.alz", fixture::AlzArchive({LockedAlzItem()}), "alz: ", false},
      {L"locked.egg", fixture::EggArchive({LockedEggItem()}), "egg: ", false},
      {L"aes.zip", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Narrow(c.name));
    const std::wstring archive = dir.Wide(c.name);
    if (!c.bytes.empty()) testing::WriteFile(testing::FsPath(archive), c.bytes);
    const EngineResult run =
        RunEngine(engine, {L"extract", L"--in", archive, L"--dest", dir.Wide(std::wstring(c.name) + L".out")});
    ASSERT_FALSE(run.ok);
    EXPECT_EQ(run.error.compare(0, std::string(c.lead).size(), c.lead), 0) << run.error;
    if (!c.asks) {
      EXPECT_NE(run.error.find("secret.txt"), std::string::npos) << run.error;
    }
    EXPECT_EQ(NeedsPassword(FromUtf8(run.error)), c.asks) << run.error;
  }
}

}  // namespace
}  // namespace qbzip
