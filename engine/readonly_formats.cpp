/*
 * Tells an EGG or ALZ archive by its first four bytes; a file that cannot be opened, is not
 * regular or is shorter matches neither.
 */
#include "engine/readonly_formats.h"

#include "engine/os/input_file.h"

#include <cstring>

namespace {

// Five is four signature bytes and the literal's closing null.
bool BeginsWith(const std::string& path, const char (&signature)[5]) {
  InputFile file;
  if (!file.Open(path) || !file.IsRegular()) return false;
  char head[4] = {};
  return file.Read(head, 4) == 4 && std::memcmp(head, signature, 4) == 0;
}

}  // namespace

bool BeginsAsEgg(const std::string& path) { return BeginsWith(path, "EGGA"); }
bool BeginsAsAlz(const std::string& path) { return BeginsWith(path, "ALZ\x01"); }
