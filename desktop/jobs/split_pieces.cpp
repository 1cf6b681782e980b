#include "desktop/jobs/split_pieces.h"

namespace qbzip {

std::wstring SplitPieceName(const std::wstring& output, int number) {
  std::wstring digits = std::to_wstring(number);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), L'0');
  return output + L"." + digits;
}

bool AnySplitPieceExists(const std::wstring& output, const PathPredicate& exists) {
  for (int number = 1; number <= kLastSplitPiece; ++number)
    if (exists(SplitPieceName(output, number))) return true;
  return false;
}

SplitPiecesBefore NoteSplitPieces(const std::wstring& output, const PathPredicate& exists) {
  SplitPiecesBefore before{output, std::vector<bool>(kLastSplitPiece + 1, false)};
  for (int number = 1; number <= kLastSplitPiece; ++number)
    before.existed[static_cast<std::size_t>(number)] = exists(SplitPieceName(output, number));
  return before;
}

void RemoveNewSplitPieces(const SplitPiecesBefore& before, const PathPredicate& exists,
                          const std::function<void(const std::wstring&)>& remove) {
  for (int number = 1; number <= kLastSplitPiece; ++number) {
    const std::wstring piece = SplitPieceName(before.output, number);
    if (!before.existed[static_cast<std::size_t>(number)] && exists(piece)) remove(piece);
  }
}

}  // namespace qbzip
