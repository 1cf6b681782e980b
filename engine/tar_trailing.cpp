/*
 * Puts the tail that ReadTarStream fills in through an ordered chain of checks, where the first
 * one that fails supplies the translated message and later ones are not reached.
 */
#include "engine/tar_trailing.h"

#include "catalogue/translator.h"
#include "engine/tar_stream.h"

bool NothingFollowsTarEnd(const std::string& path, std::string& message) {
  TarStream stream;
  // An unknown tail has to be refused first: its other fields may still hold their defaults, 0 and
  // false, which would read as nothing following.
  if (!ReadTarStream(path, stream) || !stream.tail.known) {
    message = TranslateUtf8(
        "이 tar 를 끝까지 읽을 수 없어 끝 뒤에 무엇이 있는지 알 수 없습니다 — 고치면 그 부분이 사라질 수 있으므로 원본을 그대로 둡니다.");
    return false;
  }
  if (stream.tail.afterStreamNonZero) {
    message = FormatTranslatedUtf8(
        "이 tar 의 압축 데이터 뒤에 데이터가 %s바이트 더 있습니다 — 고치면 그 부분이 사라지므로 원본을 그대로 둡니다.",
        std::to_string(stream.tail.afterStream).c_str());
    return false;
  }
  if (stream.tail.length == 0) return true;
  const std::string bytes = std::to_string(stream.tail.length);
  if (stream.tail.tarHeader)
    message = FormatTranslatedUtf8(
        "이 tar 의 끝 표시 뒤에 다른 tar 아카이브가 이어 붙어 있습니다(%s바이트) — 고치면 그 부분이 사라지므로 원본을 그대로 둡니다.",
        bytes.c_str());
  else
    message = FormatTranslatedUtf8(
        "이 tar 의 끝 표시 뒤에 데이터가 %s바이트 더 있습니다 — 고치면 그 부분이 사라지므로 원본을 그대로 둡니다.",
        bytes.c_str());
  return false;
}
