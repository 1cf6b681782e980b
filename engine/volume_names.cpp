/*
 * Both functions look at just the last four characters, and at least one must precede them, so
 * ".001" alone counts as a plain name.
 */
#include "engine/volume_names.h"

#include <cctype>

bool EndsWithPieceNumber(const std::string& text) {
  std::size_t n = text.size();
  return n > 4 && text[n - 4] == '.' && std::isdigit(static_cast<unsigned char>(text[n - 3])) &&
         std::isdigit(static_cast<unsigned char>(text[n - 2])) && std::isdigit(static_cast<unsigned char>(text[n - 1]));
}

std::string StripVolumeSuffix(const std::string& text) {
  return EndsWithPieceNumber(text) ? text.substr(0, text.size() - 4) : text;
}
