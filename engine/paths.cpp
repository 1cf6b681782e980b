/*
 * Converts between UTF-8 names and file system paths and answers questions about them: existence,
 * size and time, containment, a free name, a comparison key. File system calls here take an error
 * code, and failures turn into plain results such as false or the unchanged input. PathKey
 * resolves a path first and leaves the platform's spelling rules to os::PathIdentityKey.
 */
#include "engine/paths.h"

#include <chrono>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool Present(const fs::path& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  // Links are followed, so one with a missing target counts as absent.
  return st.type() != fs::file_type::none && st.type() != fs::file_type::not_found;
}

}  // namespace

fs::path PathFromUtf8(const std::string& text) {
#ifdef _WIN32
  return fs::path(Utf8ToWide(text));
#else
  // POSIX names are bytes; keep them exactly, valid UTF-8 or not.
  return fs::path(text);
#endif
}

std::string PathToUtf8(const fs::path& path) {
#ifdef _WIN32
  return WideToUtf8(path.c_str());
#else
  return path.string();
#endif
}

std::string WithoutTrailingSeparators(const std::string& path) {
  std::size_t keep = path.size();
  while (keep > 1 && IsPathSeparator(path[keep - 1])) --keep;
#ifdef _WIN32
  // "C:\" would shrink to "C:", which means the current folder of that drive, so one separator is
  // kept.
  if (keep < path.size() && path[keep - 1] == ':') ++keep;
#endif
  return path.substr(0, keep);
}

bool PathExists(const std::string& utf8_path) { return Present(PathFromUtf8(utf8_path)); }

FileStampValue FileStamp(const std::string& utf8_path) {
  FileStampValue stamp;
  fs::path path = PathFromUtf8(utf8_path);
  std::error_code ec;
  std::uintmax_t size = fs::file_size(path, ec);
  // A value that cannot be read keeps its default; size and time fail independently.
  if (!ec) stamp.size = static_cast<std::int64_t>(size);
  fs::file_time_type written = fs::last_write_time(path, ec);
  if (!ec) {
    using namespace std::chrono;
    // 100 ns ticks since 1601, the file system's own unit on Windows.
    auto since_unix = duration_cast<duration<std::int64_t, std::ratio<1, 10000000>>>(
        file_clock::to_sys(written).time_since_epoch());
    stamp.write_time = since_unix.count() + 116444736000000000LL;
  }
  return stamp;
}

bool IsWithinFolder(const std::string& utf8_folder, const fs::path& target) {
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(PathFromUtf8(utf8_folder), ec);
  if (ec) return false;
  fs::path inside = fs::weakly_canonical(target, ec);
  if (ec) return false;
  auto t = inside.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++t) {
    // A trailing separator shows up as an empty last component.
    if (f->empty() && std::next(f) == folder.end()) break;
    // Compares whole components, so "/a/bc" is not within "/a/b". The folder itself counts as
    // within.
    if (t == inside.end() || *f != *t) return false;
  }
  return true;
}

std::string FreeTargetName(const std::string& utf8_folder, const std::string& name) {
  if (name.empty() || !PathExists(utf8_folder + "/" + name)) return name;
  std::size_t slash = name.find_last_of('/');
  std::size_t component = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = name.find_last_of('.');
  std::string stem = name, extension;
  // A dot in a folder name or at the start of the last component begins no extension: ".rc"
  // becomes ".rc (2)", and "a.tar.gz" becomes "a.tar (2).gz".
  if (dot != std::string::npos && dot > component) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  for (int n = 2; n <= 99999; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
    if (!PathExists(utf8_folder + "/" + candidate)) return candidate;
  }
  // Empty means that the numbers 2 to 99999 are all taken.
  return std::string();
}

std::string PathKey(const std::string& utf8_path) {
  if (utf8_path.empty()) return std::string();
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(PathFromUtf8(utf8_path), ec);
  if (ec) return utf8_path;
  return os::PathIdentityKey(PathToUtf8(canonical));
}


std::string ShortenForMessage(const std::string& text) {
  constexpr std::size_t kHead = 120, kTail = 80;
  // The 3 is the ellipsis in UTF-8, so text of up to 203 bytes stays whole.
  if (text.size() <= kHead + kTail + 3) return text;
  const auto continuation = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
  std::size_t head = kHead;
  while (head > 0 && continuation(head)) --head;
  // Both cuts move off continuation bytes, head backwards and tail forwards, so no character is
  // split and the result never exceeds 203 bytes.
  std::size_t tail = text.size() - kTail;
  while (tail < text.size() && continuation(tail)) ++tail;
  return text.substr(0, head) + "…" + text.substr(tail);
}
