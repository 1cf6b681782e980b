// The rollback registrations (normal and at interrupt time), the fault seam
// and the file calls of the OS layer.
#include "engine/os/os.h"
#include "engine/rollback.h"
#include "engine/tests/run_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#include <thread>
#else
#include <csignal>
#include <thread>
#endif

namespace {

// Exercises the rollback registrations, the interrupt handler and the OS file calls on real files
// in a scratch folder. A registered temporary is deleted on rollback; a registered backup is moved
// back if its target is missing and deleted if the target is there. Registrations and the fault
// plan belong to the process, not to a test, so the shared fixture resets them after each one. The
// interrupt tests run their statement in a child process that must end with 130, and the parent
// then inspects the files it left. The last tests cover moves, links, long paths, zone marks and
// text conversion.
[[maybe_unused]] void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  // With _putenv_s an empty value removes the variable, so null has the same effect here as
  // unsetenv below.
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr) setenv(name, value, 1);
  else unsetenv(name);
#endif
}

// The marker keeps a file that cannot be read apart from one that is empty.
std::string Contents(const std::string& path) {
  std::string bytes;
  return ReadFileBytes(path, bytes) ? bytes : std::string("<missing>");
}

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchFolder("rollback");
    ASSERT_FALSE(dir_.empty());
    target_ = dir_ + "/a.zip";
    // Both names are the target's name plus a suffix and the process id, for example
    // a.zip.qb-tmp-4321, so they lie in the target's own folder.
    temp_ = target_ + ".qb-tmp-" + std::to_string(os::ProcessId());
    backup_ = target_ + ".qb-bak-" + std::to_string(os::ProcessId());
  }
  void TearDown() override {
    // A registration left behind would make a rollback in a later test act on this test's paths.
    ClearPendingTemp();
    ClearPendingBackup();
    os::SetFaultPlan("");
    RemoveTree(dir_);
  }
  std::string dir_, target_, temp_, backup_;
};

using RollbackTest = ScratchTest;

TEST_F(RollbackTest, RegistrationsByTheRule) {
  // What is registered and what exists are set separately, so the rows also cover a registered
  // file that is already gone and an existing file that nobody registered.
  struct Row {
    const char* label;
    bool registerTemp, tempExists;
    bool registerBackup, backupExists, targetExists;
    const char* targetAfter;  // contents, or "<missing>"
  } rows[] = {
      {"temporary removed", true, true, false, false, true, "new"},
      {"temporary already gone", true, false, false, false, true, "new"},
      {"target missing: backup moved back", false, false, true, true, false, "old"},
      {"target present: backup deleted, target kept", false, false, true, true, true, "new"},
      {"backup already gone", false, false, true, false, true, "new"},
      {"both: target restored before the temporary goes", true, true, true, true, false, "old"},
      {"nothing registered", false, true, false, true, true, "new"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Each row starts with an empty folder, because the row before leaves different files behind.
    RemoveTree(dir_);
    std::filesystem::create_directories(dir_);
    // The three files hold different text, so the target's contents show where it came from: "old"
    // means the backup was moved back, "new" that the target was left alone.
    if (row.tempExists) {
      ASSERT_TRUE(WriteFileBytes(temp_, "tmp"));
    }
    if (row.backupExists) {
      ASSERT_TRUE(WriteFileBytes(backup_, "old"));
    }
    if (row.targetExists) {
      ASSERT_TRUE(WriteFileBytes(target_, "new"));
    }
    if (row.registerTemp) {
      ASSERT_TRUE(RegisterPendingTemp(temp_));
    }
    if (row.registerBackup) {
      ASSERT_TRUE(RegisterPendingBackup(backup_, target_));
    }
    EXPECT_EQ(PendingTempPath(), row.registerTemp ? temp_ : "");
    EXPECT_EQ(PendingBackupPath(), row.registerBackup ? backup_ : "");

    EmergencyRollback();

    EXPECT_EQ(Contents(target_), row.targetAfter);
    // A file may survive only if it existed and was not registered. In the last row both do; in
    // the first the temporary goes.
    EXPECT_EQ(FileExists(temp_), row.tempExists && !row.registerTemp);
    // Gone in both registered cases, whether the backup was moved back or deleted.
    EXPECT_EQ(FileExists(backup_), row.backupExists && !row.registerBackup);
    // The rollback also empties the registrations, so a second one would find nothing to do.
    EXPECT_EQ(PendingTempPath(), "");
    EXPECT_EQ(PendingBackupPath(), "");
    EXPECT_EQ(PendingBackupTarget(), "");
  }
}

// This is the state after a finished write: once cleared, even existing files with these names are
// not touched, and the missing target is not restored.
TEST_F(RollbackTest, ClearedRegistrationsAreLeftAlone) {
  ASSERT_TRUE(WriteFileBytes(temp_, "tmp"));
  ASSERT_TRUE(WriteFileBytes(backup_, "old"));
  RegisterPendingTemp(temp_);
  RegisterPendingBackup(backup_, target_);
  ClearPendingTemp();
  ClearPendingBackup();
  EmergencyRollback();
  EXPECT_TRUE(FileExists(temp_));
  EXPECT_TRUE(FileExists(backup_));
  EXPECT_FALSE(FileExists(target_));
}

TEST_F(RollbackTest, OverlongPathIsRefused) {
  // The call reports failure and registers nothing; a shortened path could name some other file.
  EXPECT_FALSE(RegisterPendingTemp(std::string(200000, 'a')));
  EXPECT_EQ(PendingTempPath(), "");
  // Only the target is too long here, yet the backup is not registered either: the pair is taken
  // whole or not at all.
  EXPECT_FALSE(RegisterPendingBackup(backup_, std::string(200000, 'a')));
  EXPECT_EQ(PendingBackupPath(), "");
}

// On Windows a death test's child runs the test again from the start in a
// new process, so the folder and names must not depend on chance or on the
// process id: a fixed folder under the build folder (the current folder).
class InterruptDeathTest : public ScratchTest {
 protected:
  // Replaces the base SetUp without calling it; the inherited TearDown still clears the
  // registrations and removes the folder.
  void SetUp() override {
    const char* name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::path folder = std::filesystem::current_path() / (std::string("qbt-death-") + name);
    std::u8string text = folder.u8string();
    dir_.assign(text.begin(), text.end());
    // Clears what an earlier, broken-off run may have left, which a fixed folder name makes
    // possible.
    RemoveTree(dir_);
    std::filesystem::create_directories(folder);
    target_ = dir_ + "/a.zip";
    temp_ = target_ + ".qb-tmp-1";
    backup_ = target_ + ".qb-bak-1";
  }
};

// An interruption while the target lives only under its backup name puts it
// back, removes the temporary and ends with 130.
TEST_F(InterruptDeathTest, RollsBackAndEndsWith130) {
  // No target is written: this is the moment after the old archive was moved aside and before the
  // new one took its place.
  ASSERT_TRUE(WriteFileBytes(temp_, "tmp"));
  ASSERT_TRUE(WriteFileBytes(backup_, "old"));
  // The block runs in the child, so its registrations never reach the parent. The files on disk
  // are shared, which is what lets the parent check the result below.
  EXPECT_EXIT(
      {
        os::InstallInterruptHandler(OnSignal);
        RegisterPendingTemp(temp_);
        RegisterPendingBackup(backup_, target_);
        os::SimulateInterrupt();
      },
      ::testing::ExitedWithCode(130), "");
  EXPECT_EQ(Contents(target_), "old");
  EXPECT_FALSE(FileExists(temp_));
  EXPECT_FALSE(FileExists(backup_));
}

// The fault seam can interrupt at a chosen step: here the first removal.
TEST_F(InterruptDeathTest, SeamInterruptsAtAChosenStep) {
  ASSERT_TRUE(WriteFileBytes(target_, "new"));
  ASSERT_TRUE(WriteFileBytes(backup_, "old"));
  ASSERT_TRUE(WriteFileBytes(temp_, "tmp"));
  // The plan interrupts at the first RemoveFile call. The path given to it does not exist and
  // plays no part. Should the call return, the child ends with 3 and the test fails.
  EXPECT_EXIT(
      {
        os::InstallInterruptHandler(OnSignal);
        RegisterPendingTemp(temp_);
        RegisterPendingBackup(backup_, target_);
        os::SetFaultPlan("remove:1:interrupt");
        os::ErrorCode error = 0;
        os::RemoveFile(dir_ + "/unrelated", error);
        std::exit(3);
      },
      ::testing::ExitedWithCode(130), "");
  // The target was present when the rollback ran, so it keeps its new contents and the backup is
  // deleted, not moved back over it.
  EXPECT_EQ(Contents(target_), "new");
  EXPECT_FALSE(FileExists(backup_)) << "no backup may be left behind";
  EXPECT_FALSE(FileExists(temp_));
}

#ifndef _WIN32
// A signal that arrives while a registration is being changed waits until
// the change is complete, so the handler never reads a half-written path.
TEST_F(InterruptDeathTest, SignalDuringARegistrationChangeWaits) {
  // The signal is raised before the temporary is registered and acted on when the guard goes out
  // of scope, by which time the registration is complete. Exit code 3 would mean that it was lost.
  EXPECT_EXIT(
      {
        os::InstallInterruptHandler(OnSignal);
        {
          // Delivered at once, the signal would find nothing registered
          // and leave the temporary behind.
          os::InterruptGuard guard;
          WriteFileBytes(temp_, "tmp");
          raise(SIGINT);
          RegisterPendingTemp(temp_);
        }
        std::exit(3);
      },
      ::testing::ExitedWithCode(130), "");
  EXPECT_FALSE(FileExists(temp_));
}

// A signal caught by another thread (a compression worker) is passed on to
// the main thread, so it too waits for the registration change.
TEST_F(InterruptDeathTest, SignalOnAWorkerThreadGoesToTheMainThread) {
  // The worker waits for go, so the signal comes while the main thread is inside the guard.
  // Joining before the registration makes sure that the worker has already raised it when the path
  // is recorded.
  EXPECT_EXIT(
      {
        os::InstallInterruptHandler(OnSignal);
        std::atomic<bool> go{false};
        std::thread worker([&go] {  // started outside any guard
          while (!go.load()) std::this_thread::yield();
          // raise sends the signal to the calling thread, so it arrives at the worker and not at
          // the main thread.
          raise(SIGINT);
        });
        {
          os::InterruptGuard guard;
          WriteFileBytes(temp_, "tmp");
          go.store(true);
          worker.join();
          RegisterPendingTemp(temp_);
        }
        std::exit(3);
      },
      ::testing::ExitedWithCode(130), "");
  EXPECT_FALSE(FileExists(temp_));
}
#else
// The console handler runs on a thread of its own while the main thread
// goes on: it waits until a registration change is complete.
TEST_F(InterruptDeathTest, HandlerThreadWaitsForARegistrationChange) {
  // The join comes after the guard's block: inside it, the main thread would wait for a handler
  // that is itself waiting for the guard.
  EXPECT_EXIT(
      {
        os::InstallInterruptHandler(OnSignal);
        std::thread handler;
        {
          os::InterruptGuard guard;
          WriteFileBytes(temp_, "tmp");
          handler = std::thread([] { OnSignal(); });
          // Give the handler every chance to run early; if it did, it
          // would find nothing registered and leave the temporary behind.
          Sleep(100);
          RegisterPendingTemp(temp_);
        }
        handler.join();  // the handler ends the process
        std::exit(3);
      },
      ::testing::ExitedWithCode(130), "");
  EXPECT_FALSE(FileExists(temp_));
}

// Two Ctrl+C in a row: one rollback runs, the other handler waits for the
// end, and the user's archive is intact.
TEST_F(InterruptDeathTest, SecondHandlerWaitsForTheFirst) {
  ASSERT_TRUE(WriteFileBytes(target_, "new"));
  ASSERT_TRUE(WriteFileBytes(backup_, "old"));
  // Both handlers start while the guard is held, so both are waiting when it is released. Only the
  // first is joined, since the process ends during that join whichever of them does the rollback.
  EXPECT_EXIT(
      {
        os::InstallInterruptHandler(OnSignal);
        std::thread first;
        std::thread second;
        {
          os::InterruptGuard guard;
          RegisterPendingBackup(backup_, target_);
          first = std::thread([] { OnSignal(); });
          second = std::thread([] { OnSignal(); });
        }
        first.join();
        std::exit(3);
      },
      ::testing::ExitedWithCode(130), "");
  // With the target in place, the one rollback deletes the backup and leaves the target's contents
  // alone.
  EXPECT_EQ(Contents(target_), "new");
  EXPECT_FALSE(FileExists(backup_));
}
#endif

using FaultSeamTest = ScratchTest;

TEST_F(FaultSeamTest, FailsTheChosenCallOnly) {
  // Counts are kept per kind of call: the second move and the first write fail, and the calls
  // around them succeed.
  os::SetFaultPlan("move:2,write:1");
  // This write does not use up the planned failure, which still hits the first OutputFile write
  // further down.
  ASSERT_TRUE(WriteFileBytes(dir_ + "/x", "x"));
  os::ErrorCode error = 0;
  EXPECT_TRUE(os::MoveReplacing(dir_ + "/x", dir_ + "/y", error));
  // The planned failure leaves the source where it was, so the same move can succeed two steps
  // later, as the third one.
  EXPECT_FALSE(os::MoveReplacing(dir_ + "/y", dir_ + "/z", error));
  EXPECT_EQ(error, os::InjectedErrorCode("move"));
  EXPECT_FALSE(os::SystemErrorText(error).empty());
  EXPECT_TRUE(FileExists(dir_ + "/y"));
  EXPECT_TRUE(os::MoveReplacing(dir_ + "/y", dir_ + "/z", error));

  os::OutputFile file;
  ASSERT_TRUE(file.OpenNew(dir_ + "/w", error));
  // A failed write adds nothing to the file and leaves it usable: after the second write it holds
  // "cd" alone.
  EXPECT_FALSE(file.Write("ab", 2, error));
  EXPECT_EQ(error, os::InjectedErrorCode("write"));
  EXPECT_TRUE(file.Write("cd", 2, error));
  EXPECT_TRUE(file.Close(error));
  EXPECT_EQ(Contents(dir_ + "/w"), "cd");
  // A kind that is not in the plan never reports a hit.
  EXPECT_FALSE(os::FaultHit("split"));
}

using OsFileTest = ScratchTest;

TEST_F(OsFileTest, MovesRemovesLinksAndKinds) {
  os::ErrorCode error = 0;
  ASSERT_TRUE(WriteFileBytes(dir_ + "/a", "A"));
  ASSERT_TRUE(WriteFileBytes(dir_ + "/b", "B"));
  EXPECT_EQ(os::KindOfPath(dir_ + "/a"), os::PathKind::File);
  EXPECT_EQ(os::KindOfPath(dir_), os::PathKind::Folder);
  EXPECT_EQ(os::KindOfPath(dir_ + "/none"), os::PathKind::Missing);
  // A missing parent folder counts as Missing too, not as some other kind.
  EXPECT_EQ(os::KindOfPath(dir_ + "/none/deeper"), os::PathKind::Missing);

  // The destination already exists and is replaced: b now holds what a held.
  EXPECT_TRUE(os::MoveReplacing(dir_ + "/a", dir_ + "/b", error));
  EXPECT_EQ(Contents(dir_ + "/b"), "A");
  EXPECT_FALSE(FileExists(dir_ + "/a"));
  // The source has just been moved away, so this fails and has to set an error code that has a
  // text.
  EXPECT_FALSE(os::MoveReplacing(dir_ + "/a", dir_ + "/c", error));
  EXPECT_NE(error, 0u);
  EXPECT_FALSE(os::SystemErrorText(error).empty());

  EXPECT_TRUE(os::MakeHardLink(dir_ + "/b", dir_ + "/b-link", error));
  EXPECT_EQ(Contents(dir_ + "/b-link"), "A");
  EXPECT_TRUE(os::CopyNewFile(dir_ + "/b", dir_ + "/b-copy", error));
  EXPECT_EQ(Contents(dir_ + "/b-copy"), "A");
  EXPECT_FALSE(os::CopyNewFile(dir_ + "/b", dir_ + "/b-copy", error)) << "copy target must be new";

  EXPECT_TRUE(os::RemoveFile(dir_ + "/b-link", error));
  // Removing a name that is already gone is a failure, not a quiet success.
  EXPECT_FALSE(os::RemoveFile(dir_ + "/b-link", error));
  // Taking away the link removes one name only; the data stays reachable through the other.
  EXPECT_EQ(Contents(dir_ + "/b"), "A");
}

TEST_F(OsFileTest, OutputFileCanBeRemovedWhileOpen) {
  // The interrupt rollback deletes a temporary that is still being written.
  os::ErrorCode error = 0;
  os::OutputFile file;
  ASSERT_TRUE(file.OpenNew(temp_, error));
  ASSERT_TRUE(file.Write("partial", 7, error));
  // On Windows this works only if the file was opened with delete sharing, so OpenNew has to ask
  // for it. Closing afterwards must still succeed.
  EXPECT_TRUE(os::RemoveForRollback(temp_.c_str()));
  EXPECT_TRUE(file.Close(error));
  EXPECT_FALSE(FileExists(temp_));
}

TEST_F(OsFileTest, LongPaths) {
  std::string deep = dir_;
  // Seven components of 48 characters, each with its slash, add 343 to the folder's own length,
  // well past the 260 of the classic Windows limit.
  for (int k = 0; k < 7; ++k) deep += "/" + std::string(48, static_cast<char>('a' + k));
  ASSERT_GT(deep.size(), 340u);
  std::error_code ec;
  // The standard library call needs the path in the form WidePath gives, just as the calls under
  // test do.
  std::filesystem::create_directories(std::filesystem::path(os::WidePath(deep)), ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(os::KindOfPath(deep), os::PathKind::Folder);

  os::ErrorCode error = 0;
  os::OutputFile file;
  ASSERT_TRUE(file.OpenNew(deep + "/f.bin", error)) << os::SystemErrorText(error);
  ASSERT_TRUE(file.Write("long", 4, error));
  ASSERT_TRUE(file.Close(error));
  EXPECT_TRUE(os::MoveReplacing(deep + "/f.bin", deep + "/g.bin", error)) << os::SystemErrorText(error);
  EXPECT_EQ(os::KindOfPath(deep + "/g.bin"), os::PathKind::File);
  // The rollback has its own calls that take plain C strings, so long paths are tried on them
  // separately from the ordinary ones.
  EXPECT_FALSE(os::TargetMissingForRollback((deep + "/g.bin").c_str()));
  EXPECT_TRUE(os::MoveForRollback((deep + "/g.bin").c_str(), (deep + "/h.bin").c_str()));
  EXPECT_TRUE(os::RemoveFile(deep + "/h.bin", error));
  EXPECT_TRUE(os::TargetMissingForRollback((deep + "/h.bin").c_str()));
}

TEST_F(OsFileTest, PathIdentity) {
  // Neither the folder x nor the archive exists, so the key has to resolve ".." and "." without
  // finding them on disk.
  EXPECT_EQ(os::PathIdentityKey(dir_ + "/x/../A.zip"), os::PathIdentityKey(dir_ + "/A.zip"));
  EXPECT_EQ(os::PathIdentityKey(dir_ + "/./A.zip"), os::PathIdentityKey(dir_ + "/A.zip"));
#ifdef _WIN32
  std::string backslashed = dir_ + "\\a.ZIP";
  // On Windows the separator and the letter case do not matter; on other systems a.zip and A.zip
  // are two files and need two keys.
  EXPECT_EQ(os::PathIdentityKey(backslashed), os::PathIdentityKey(dir_ + "/A.zip"));
#else
  EXPECT_NE(os::PathIdentityKey(dir_ + "/a.zip"), os::PathIdentityKey(dir_ + "/A.zip"));
#endif
}

TEST_F(OsFileTest, ZoneMark) {
  const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\n";
  std::string read;
#ifndef _WIN32
  // Natively there are no streams: both calls do nothing.
  SetEnv("QB_ARC_TEST_ZONE", nullptr);
  // Writing reports success although nothing is stored, so a caller need not treat a system
  // without streams as a failure.
  EXPECT_TRUE(os::WriteZoneStream(target_, mark));
  EXPECT_FALSE(FileExists(target_ + ":Zone.Identifier"));
  EXPECT_FALSE(os::ReadZoneStream(target_, 8192, read));
  SetEnv("QB_ARC_TEST_ZONE", "1");
#endif
  ASSERT_TRUE(WriteFileBytes(target_, "zip"));
  // A file that exists but has no mark reads as false, the same answer as with no stream support.
  EXPECT_FALSE(os::ReadZoneStream(target_, 8192, read));
  EXPECT_TRUE(os::WriteZoneStream(target_, mark));
  EXPECT_TRUE(os::ReadZoneStream(target_, 8192, read));
  EXPECT_EQ(read, mark);
  // The second argument limits the bytes read: a longer mark is cut to its first 5 and the call
  // still succeeds.
  EXPECT_TRUE(os::ReadZoneStream(target_, 5, read));
  EXPECT_EQ(read, "[Zone");
  EXPECT_EQ(Contents(target_), "zip") << "the mark does not touch the file's data";
#ifndef _WIN32
  // The variable lasts as long as the process and would otherwise change the zone calls in later
  // tests.
  SetEnv("QB_ARC_TEST_ZONE", nullptr);
#endif
}

TEST(TextConversion, Utf8AndWide) {
  EXPECT_EQ(WideToUtf8(Utf8ToWide("plain 한글 😀")), "plain 한글 😀");
  EXPECT_EQ(Utf8ToWide(""), L"");
  // The cast picks the pointer overload; null gives an empty string.
  EXPECT_EQ(WideToUtf8(static_cast<const wchar_t*>(nullptr)), "");
  // The byte FF never occurs in UTF-8 and becomes U+FFFD, written EF BF BD. The literal is split
  // before b because the hex escape would otherwise take it in as a digit.
  EXPECT_EQ(WideToUtf8(Utf8ToWide("a\xff" "b")), "a\xEF\xBF\xBD" "b");
  // The first two bytes of a three-byte character give one replacement, not one for each byte.
  EXPECT_EQ(WideToUtf8(Utf8ToWide("\xE2\x82")), "\xEF\xBF\xBD");
  // A high and a low surrogate kept apart by x do not form a pair, so each is replaced on its own.
  std::wstring lone{static_cast<wchar_t>(0xD83D), L'x', static_cast<wchar_t>(0xDE00)};
  EXPECT_EQ(WideToUtf8(lone), "\xEF\xBF\xBDx\xEF\xBF\xBD");
  // Only where wchar_t has 16 bits is this character stored as two units: D83D and DE00 together
  // stand for U+1F600.
  if constexpr (sizeof(wchar_t) == 2) {
    std::wstring pair{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
    EXPECT_EQ(WideToUtf8(pair), "😀");
    EXPECT_EQ(Utf8ToWide("😀"), pair);
  }
}

}  // namespace
