/*
 * Gives a finished temporary its final name, either replacing the target or trying numbered names
 * until a move succeeds. Protection is applied to the temporary before either move, so the file
 * never appears under its final name without it. Both paths return the name written, or an empty
 * string on failure.
 */
#include "engine/new_archive_move.h"

#include "catalogue/translator.h"
#include "engine/numbered_name.h"
#include "engine/os/os.h"
#include "engine/paths.h"
#include "engine/safe_replace.h"

namespace {

std::string MoveFailure(os::ErrorCode error) {
  return FormatTranslatedUtf8("최종 이름변경 실패(원본 유지): %s", os::SystemErrorText(error).c_str());
}

std::string MoveUnderFreeName(const std::string& temporary, const std::string& out, std::string& message) {
  std::size_t cut = out.size();
  while (cut > 0 && !IsPathSeparator(out[cut - 1])) --cut;
  const std::string folder = out.substr(0, cut);
  std::string unnumbered = out.substr(cut);
  int number = 1;
  // When out carries no number, both variables keep their defaults and the first retry is "(2)".
  SplitNumberedFileName(out.substr(cut), unnumbered, number);
  // The archive is no one's copy: it gets what any new file gets.
  os::ApplyNewFileProtection(temporary);
  std::string target = out;
  for (;;) {
    os::ErrorCode error = 0;
    if (os::MoveNoReplace(temporary, target, error)) return target;
    if (!os::IsNameTaken(error) || number >= kLastNameNumber) {
      message = MoveFailure(error);
      return {};
    }
    // For "x (3).zip" the split gave "x.zip" and 3, so this tries "x (4).zip".
    target = folder + NumberedFileName(unnumbered, ++number);
  }
}

}  // namespace

std::string MoveNewArchive(const std::string& temporary, const std::string& out, bool replace, std::string& message) {
  if (!replace) return MoveUnderFreeName(temporary, out, message);
  if (!GiveProtectionOf(out, temporary, message)) return {};
  os::ErrorCode error = 0;
  if (os::MoveReplacing(temporary, out, error)) return out;
  message = MoveFailure(error);
  return {};
}
