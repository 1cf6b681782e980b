/*
 * Names split pieces, looks for existing ones, and gathers piece numbers from engine events so
 * that RemoveNewSplitPieces can later hand exactly those names to its callback.
 */
#include "desktop/jobs/split_pieces.h"

#include <string_view>

namespace qbzip {

std::wstring SplitPieceName(const std::wstring& output, int number) {
  std::wstring digits = std::to_wstring(number);
  // Pads 7 to "007"; the test keeps the unsigned subtraction from wrapping on longer numbers.
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), L'0');
  return output + L"." + digits;
}

bool AnySplitPieceExists(const std::wstring& output, const PathPredicate& exists) {
  for (int number = 1; number <= kLastSplitPiece; ++number)
    if (exists(SplitPieceName(output, number))) return true;
  return false;
}

void NoteSplitPiece(const ArcEvent& event, SplitPiecesMade& made) {
  // Once set, this stays set, and removal then does nothing.
  if (event.op == "error") made.engineTookThemBack = true;
  constexpr std::string_view kPrefix = "split piece=";
  if (event.op != "info" || event.msg.rfind(kPrefix, 0) != 0) return;
  const std::string_view digits = std::string_view(event.msg).substr(kPrefix.size());
  // Three digits at most keeps the number within 999; "12x" and 0 are also dropped below.
  if (digits.empty() || digits.size() > 3) return;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return;
    number = number * 10 + (c - '0');
  }
  if (number >= 1) made.created.push_back(number);
}

void RemoveNewSplitPieces(const std::wstring& output, const SplitPiecesMade& made,
                          const std::function<void(const std::wstring&)>& remove) {
  if (made.engineTookThemBack) return;
  for (const int number : made.created) remove(SplitPieceName(output, number));
}

}  // namespace qbzip
