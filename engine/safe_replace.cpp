#include "engine/safe_replace.h"

#include "catalogue/translator.h"
#include "engine/events.h"
#include "engine/os/file_identity.h"
#include "engine/os/os.h"
#include "engine/paths.h"
#include "engine/rollback.h"

namespace {

// The mark of the web is at most this long (as read for extraction).
constexpr std::size_t kZoneBytes = 8192;

// Removes the backup name (the run's own second name or copy of the
// original) while it is still registered, so an interruption meanwhile finds
// the target in place and deletes it itself; says where it is when it stays.
void DropBackup(const std::string& backup) {
  os::ErrorCode removeError = 0;
  const bool removed = os::RemoveFile(backup, removeError) || !PathExists(backup);
  ClearPendingBackup();
  if (!removed)
    EmitWarning(FormatTranslatedUtf8("보관본을 지우지 못했습니다(직접 지워 주십시오): %s", backup.c_str()));
}

// What the target was before the backup was made.
struct TargetBefore {
  bool known = false;
  os::FileIdentity identity;
  FileStampValue stamp;
};

TargetBefore LookAtTarget(const std::string& target) {
  TargetBefore before;
  before.known = os::IdentityOfPath(target, before.identity);
  before.stamp = FileStamp(target);
  return before;
}

// The same file, neither written nor cut since.
bool StillAsBefore(const std::string& target, const TargetBefore& before) {
  os::FileIdentity now;
  return before.known && os::IdentityOfPath(target, now) && now == before.identity && FileStamp(target) == before.stamp;
}

}  // namespace

std::string BackupNameOf(const std::string& target) {
  return target + ".qb-bak-" + std::to_string(os::ProcessId());
}

// The backup is a second name for the original (a hard link, or a copy where
// the volume has none), and the temporary then takes the target's name in one
// replacing move. So at every instant the target's name holds either the old
// or the new complete archive; the backup only matters when that move fails,
// and the rollback of an interruption deletes it whenever the target exists.
bool EditableArchive(const std::string& target, std::string& message) {
  if (!os::IsReadOnlyFile(target)) return true;
  message = FormatTranslatedUtf8(
      "읽기 전용 압축 파일은 고칠 수 없습니다(아무것도 쓰지 않았습니다) — 읽기 전용을 풀고 다시 시도해 주십시오: %s",
      target.c_str());
  return false;
}

bool ReplaceableNow(const std::string& target, std::string& message) {
  os::ErrorCode error = 0;
  if (os::CanReplaceNow(target, error)) return true;
  message = FormatTranslatedUtf8("원본을 보관하지 못했습니다(원본 유지): %s", os::SystemErrorText(error).c_str());
  return false;
}

bool GiveProtectionOf(const std::string& target, const std::string& temporary, std::string& message) {
  if (!PathExists(target)) {
    os::ApplyNewFileProtection(temporary);
    return true;
  }
  os::ErrorCode error = 0;
  if (os::CopyProtection(target, temporary, error)) return true;
  message = FormatTranslatedUtf8("원본의 권한을 새 파일에 옮기지 못했습니다(원본 유지): %s", os::SystemErrorText(error).c_str());
  return false;
}

bool SafeReplace(const std::string& temporary, const std::string& target, std::string& message) {
  const std::string backup = BackupNameOf(target);
  if (PathExists(backup)) {
    message = FormatTranslatedUtf8(
        "앞선 작업의 보관본이 남아 있습니다(원본 유지) — 먼저 확인하고 치워 주십시오: %s", backup.c_str());
    return false;
  }

  // The archive may have been made read-only while the temporary was being
  // written: that still means "leave it alone", so it is looked at again
  // before anything, a backup included, is made of it.
  if (!EditableArchive(target, message)) return false;

  if (!GiveProtectionOf(target, temporary, message)) return false;

  const TargetBefore before = LookAtTarget(target);

  // Made only where nothing stands: a name taken since the look above is
  // someone else's, and is neither written into nor removed. Registered
  // before it is made, so an interruption while it is being made (a long
  // copy) still removes it.
  RegisterPendingBackup(backup, target);
  os::ErrorCode error = 0;
  const bool linked = os::MakeHardLink(target, backup, error);
  const auto nameTaken = [&] {
    ClearPendingBackup();
    message = FormatTranslatedUtf8(
        "앞선 작업의 보관본이 남아 있습니다(원본 유지) — 먼저 확인하고 치워 주십시오: %s", backup.c_str());
    return false;
  };
  if (!linked) {
    if (os::IsNameTaken(error)) return nameTaken();
    os::ErrorCode copyError = 0;
    if (!os::CopyNewFile(target, backup, copyError)) {
      if (os::IsNameTaken(copyError)) return nameTaken();
      ClearPendingBackup();
      os::ErrorCode ignored = 0;
      if (PathExists(backup)) os::RemoveFile(backup, ignored);  // a half-written copy is no backup
      message = FormatTranslatedUtf8("원본을 보관하지 못했습니다(원본 유지): %s",
                                     os::SystemErrorText(copyError).c_str());
      return false;
    }
  }
  // Named before the move, so a desktop that outlives a killed run puts
  // back or removes this backup and no file that merely has its name.
  EmitInfoNow("replace backup=" + backup);

  // A copy takes as long as the archive is large: once more, and then the
  // backup goes again. A copy is the run's own file, read-only or not; a
  // second name of the original is removed without touching its flag.
  if (!EditableArchive(target, message)) {
    os::ErrorCode removeError = 0;
    if (linked) {
      os::RemoveFile(backup, removeError);
    } else {
      os::RemoveOwnPath(backup);
    }
    ClearPendingBackup();
    if (PathExists(backup))
      EmitWarning(FormatTranslatedUtf8("보관본을 지우지 못했습니다(직접 지워 주십시오): %s", backup.c_str()));
    return false;
  }

  // The replacement is a new file: it gets the mark of the web of the archive
  // it replaces once it has taken its name.
  std::string zone;
  const bool hasZone = os::ReadZoneStream(target, kZoneBytes, zone) && !zone.empty();

  os::ErrorCode moveError = 0;
  if (os::MoveReplacing(temporary, target, moveError)) {
    if (hasZone) os::WriteZoneStream(target, zone);
    DropBackup(backup);
    return true;
  }

  // A refused move (another program holding the archive without delete
  // sharing, say) left the target as it was: only the backup name is to go.
  if (StillAsBefore(target, before)) {
    DropBackup(backup);
    message = FormatTranslatedUtf8("최종 교체 실패 — 원본 복구 완료 (%s)", os::SystemErrorText(moveError).c_str());
    return false;
  }

  // The target is missing or another file by now (a failed cross-volume copy
  // may have touched it): the backup goes back over it. Moving a hard link
  // onto its twin can leave both names, so the backup name is dropped
  // afterwards when it is still there.
  os::ErrorCode restoreError = 0;
  const bool restored = os::MoveReplacing(backup, target, restoreError);
  ClearPendingBackup();
  if (!restored) {
    message = FormatTranslatedUtf8("최종 교체 실패 — 원본 복구 실패! 보관본이 여기 있습니다: %s (%s)",
                                   backup.c_str(), os::SystemErrorText(moveError).c_str());
    return false;
  }
  os::ErrorCode ignored = 0;
  if (PathExists(backup)) os::RemoveFile(backup, ignored);
  message = FormatTranslatedUtf8("최종 교체 실패 — 원본 복구 완료 (%s)", os::SystemErrorText(moveError).c_str());
  return false;
}
