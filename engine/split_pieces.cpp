#include "engine/split_pieces.h"

#include "catalogue/translator.h"
#include "engine/events.h"
#include "engine/os/input_file.h"
#include "engine/os/os.h"
#include "engine/paths.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

bool SplitNotNeeded = false;

namespace {

constexpr std::size_t kCopyBufferSize = 1 << 20;
constexpr int kMaxPieces = 999;

void RemoveAll(const std::vector<std::string>& pieces) {
  for (const std::string& piece : pieces) {
    std::error_code ignored;
    std::filesystem::remove(PathFromUtf8(piece), ignored);
  }
}

std::string NameTakenMessage(const std::string& piece) {
  return FormatTranslatedUtf8("분할: 같은 이름의 조각이 이미 있습니다(%s). 지우거나 다른 이름을 쓰십시오.",
                              piece.c_str());
}

}  // namespace

std::string VolumeName(const std::string& base, int number) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%03d", number);
  return base + suffix;
}

std::int64_t PieceCount(std::int64_t size, std::int64_t pieceSize) {
  if (size <= 0 || pieceSize <= 0) return 0;
  // size + pieceSize - 1 would overflow for a huge --split.
  return size / pieceSize + (size % pieceSize != 0 ? 1 : 0);
}

bool SplitArchive(const std::string& source, const std::string& base, std::int64_t pieceSize,
                  std::string& message) {
  SplitNotNeeded = false;

  std::error_code ec;
  const std::uintmax_t rawSize = std::filesystem::file_size(PathFromUtf8(source), ec);
  if (ec) {
    message = FormatTranslatedUtf8("분할: 크기를 못 읽었습니다: %s", ec.message().c_str());
    return false;
  }
  const auto size = static_cast<std::int64_t>(rawSize);
  const std::int64_t pieces = PieceCount(size, pieceSize);
  if (pieces > kMaxPieces) {
    message = TranslateUtf8("분할: 조각이 999개를 넘습니다 — 더 큰 크기로 나누십시오.");
    return false;
  }
  if (pieces <= 1) {
    SplitNotNeeded = true;
    return true;
  }

  // A stale piece anywhere in the range would be read as part of our set.
  for (int number = 1; number <= kMaxPieces; ++number) {
    const std::string piece = VolumeName(base, number);
    if (PathExists(piece)) {
      message = NameTakenMessage(piece);
      return false;
    }
  }

  // A reader that lets the interrupt rollback delete the temporary while
  // the pieces are cut from it.
  InputFile in;
  if (!in.OpenDeletable(source)) {
    message = TranslateUtf8("분할: 원본을 못 열었습니다.");
    return false;
  }

  std::unique_ptr<char[]> buffer(new char[kCopyBufferSize]);
  // Only what this run created: a name someone took after the check above
  // is neither written into nor removed.
  std::vector<std::string> created;
  const auto fail = [&](os::OutputFile& piece, std::string text) {
    os::ErrorCode ignored = 0;
    piece.Close(ignored);
    message = std::move(text);
    RemoveAll(created);
    return false;
  };
  std::int64_t total = 0;
  for (int k = 1; k <= pieces; ++k) {
    const std::string name = VolumeName(base, k);
    os::OutputFile out;
    os::ErrorCode error = 0;
    if (!out.OpenNew(name, error))
      return fail(out, os::IsNameTaken(error)
                           ? NameTakenMessage(name)
                           : FormatTranslatedUtf8("분할: 조각을 못 만들었습니다: %s", name.c_str()));
    created.push_back(name);
    // The caller learns of the piece before a byte goes in: whoever cleans
    // up after an engine that died knows it is this run's.
    EmitInfoNow("split piece=" + std::to_string(k));
    std::int64_t lacking = pieceSize;
    while (lacking > 0) {
      const auto want = static_cast<std::size_t>(
          std::min<std::int64_t>(lacking, static_cast<std::int64_t>(kCopyBufferSize)));
      const std::int64_t got = in.Read(buffer.get(), want);
      if (got < 0) return fail(out, TranslateUtf8("분할: 원본 읽기 실패."));
      if (got == 0) break;
      if (!out.Write(buffer.get(), static_cast<std::size_t>(got), error))
        return fail(out, TranslateUtf8("분할: 조각 쓰기 실패(디스크 공간?)"));
      lacking -= got;
      total += got;
    }
    if (!out.Close(error))
      return fail(out, FormatTranslatedUtf8("분할: 조각을 끝까지 못 썼습니다(디스크 공간?): %s", name.c_str()));
  }
  in.Close();
  if (total != size) {
    message = FormatTranslatedUtf8("분할: 쓴 바이트가 원본과 다릅니다(%s/%s).", std::to_string(total).c_str(),
                                   std::to_string(size).c_str());
    RemoveAll(created);
    return false;
  }

  std::filesystem::remove(PathFromUtf8(source), ec);
  if (ec && PathExists(source)) {
    message = FormatTranslatedUtf8("분할: 임시 파일을 못 지웠습니다: %s", ec.message().c_str());
    return false;
  }
  EmitInfo("split parts=" + std::to_string(pieces));
  return true;
}
