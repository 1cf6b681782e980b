#include "engine/events.h"

#include "catalogue/translator.h"
#include "engine/paths.h"
#include "engine/rollback.h"
#include "engine/utf8_text.h"

#include <cstdio>

namespace {

// One write per line: msvcrt's fputc (as Wine runs it, at least) sends a
// buffered stream straight to a pipe, which made every entry of a listing
// its own pipe write.
void PutLine(std::string line, bool flush) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  if (flush) std::fflush(stdout);
}

}  // namespace

std::string JsonEscape(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  // A line must parse as JSON, so bytes that are not UTF-8 (a path given
  // with byte 0xFF, a library message quoting a stored name) are turned into
  // characters by the same rule as entry names.
  std::string repaired;
  if (!IsWellFormedUtf8(text)) {
    repaired = Utf8OrLatin1(text);
    text = repaired;
  }
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    switch (b) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0x0F]);
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

std::string EntryLine(std::string_view name, std::int64_t size, std::int64_t csize, std::int64_t mtime) {
  std::string line = "{\"op\":\"entry\",\"name\":\"" + JsonEscape(name) + "\",\"size\":" + std::to_string(size);
  if (csize >= 0) line += ",\"csize\":" + std::to_string(csize);
  if (mtime > 0) line += ",\"mtime\":" + std::to_string(mtime);
  line += "}";
  return line;
}

std::string ProgressLine(std::string_view phase, std::int32_t i, std::int32_t n, std::string_view file,
                         std::int64_t bytes) {
  return "{\"op\":\"progress\",\"phase\":\"" + std::string(phase) + "\",\"i\":" + std::to_string(i) +
         ",\"n\":" + std::to_string(n) + ",\"file\":\"" + JsonEscape(file) + "\",\"bytes\":" +
         std::to_string(bytes) + "}";
}

std::string ErrorLine(std::string_view message) {
  return "{\"op\":\"error\",\"msg\":\"" + JsonEscape(message) + "\"}";
}

std::string DoneLine() { return "{\"op\":\"done\",\"ok\":true}"; }

std::string DoneLineNaming(std::string_view out) {
  return "{\"op\":\"done\",\"ok\":true,\"out\":\"" + JsonEscape(out) + "\"}";
}

std::string InfoLine(std::string_view fixedMessage) {
  return "{\"op\":\"info\",\"msg\":\"" + JsonEscape(fixedMessage) + "\"}";
}

std::string ProbeLine(std::string_view word, bool ok, std::string_view error) {
  return "{\"probe\":\"" + std::string(word) + "\",\"ok\":" + (ok ? "true" : "false") + ",\"err\":\"" +
         JsonEscape(error) + "\"}";
}

void EmitEntry(std::string_view name, std::int64_t size, std::int64_t csize, std::int64_t mtime) {
  PutLine(EntryLine(name, size, csize, mtime), false);
}

void EmitProgress(std::string_view phase, std::int32_t i, std::int32_t n, std::string_view file,
                  std::int64_t bytes) {
  PutLine(ProgressLine(phase, i, n, file, bytes), true);
}

int EmitError(std::string_view message) {
  EmergencyRollback();
  PutLine(ErrorLine(message), true);
  return 1;
}

int EmitDone() {
  PutLine(DoneLine(), true);
  return 0;
}

int EmitDoneNaming(std::string_view out) {
  PutLine(DoneLineNaming(out), true);
  return 0;
}

void EmitInfo(std::string_view fixedMessage) { PutLine(InfoLine(fixedMessage), false); }

void EmitInfoNow(std::string_view fixedMessage) { PutLine(InfoLine(fixedMessage), true); }

void EmitWarning(std::string_view message) {
  std::fprintf(stderr, "[warn] %.*s\n", static_cast<int>(message.size()), message.data());
}

std::string DiskFullMessage(const std::string& utf8_path) {
  std::string folder = PathToUtf8(PathFromUtf8(utf8_path).parent_path());
  if (folder.empty()) folder = ".";
  return FormatTranslatedUtf8("디스크가 가득 찼습니다 — 쓰던 것은 지우고 원래 파일은 그대로 두었습니다: %s",
                              folder.c_str());
}
