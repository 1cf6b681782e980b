/*
 * Checks SafeReplace on real files in a ScratchDir: a temporary takes the target's place, and each
 * refusal or failure returns false with a message. The cases cover success, a leftover backup, a
 * missing target and a final move made to fail through the os fault plan. They look at file
 * contents and at leftover .qb-bak- names as well as the result.
 */
#include "engine/safe_replace.h"

#include "engine/os/os.h"

#include "engine/tests/scratch_dir.h"

#include <gtest/gtest.h>

namespace {

TEST(SafeReplace, ReplacesAndLeavesNoBackup) {
  ScratchDir dir;
  const std::string target = dir / "a.zip";
  const std::string temp = dir / "a.zip.qb-tmp-1";
  WriteFile(target, "old");
  WriteFile(temp, "new");
  std::string message;
  ASSERT_TRUE(SafeReplace(temp, target, message)) << message;
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-bak-"), 0);
}

TEST(SafeReplace, StaleBackupRefusesAndTouchesNothing) {
  ScratchDir dir;
  const std::string target = dir / "a.zip";
  const std::string temp = dir / "a.zip.qb-tmp-1";
  WriteFile(target, "old");
  WriteFile(temp, "new");
  // Putting a file under the very name BackupNameOf gives for this target creates the conflict.
  WriteFile(BackupNameOf(target), "stale");
  std::string message;
  EXPECT_FALSE(SafeReplace(temp, target, message));
  EXPECT_EQ(message, "앞선 작업의 보관본이 남아 있습니다(원본 유지) — 먼저 확인하고 치워 주십시오: " +
                         BackupNameOf(target));
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(ReadFile(BackupNameOf(target)), "stale");
}

TEST(SafeReplace, MissingTargetCannotBeKept) {
  ScratchDir dir;
  const std::string temp = dir / "a.zip.qb-tmp-1";
  WriteFile(temp, "new");
  std::string message;
  EXPECT_FALSE(SafeReplace(temp, dir / "a.zip", message));
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // variable rest of the message open.
  EXPECT_EQ(message.rfind("원본을 보관하지 못했습니다(원본 유지): ", 0), 0u) << message;
  EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-bak-"), 0);
}

TEST(SafeReplace, FailedFinalMoveKeepsOriginal) {
  ScratchDir dir;
  const std::string target = dir / "a.zip";
  const std::string temp = dir / "a.zip.qb-tmp-1";
  WriteFile(target, "old");
  WriteFile(temp, "new");
  std::string message;
  os::SetFaultPlan("move:1");  // the temporary's move onto the target
  EXPECT_FALSE(SafeReplace(temp, target, message));
  os::SetFaultPlan("");
  EXPECT_EQ(message.rfind("최종 교체 실패 — 원본 복구 완료 (", 0), 0u) << message;
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(CountNamesWith(dir.Path(), ".qb-bak-"), 0);
}

}  // namespace
