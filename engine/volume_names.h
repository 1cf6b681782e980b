// Names of the pieces of a split set: "name.001" to "name.999".
#pragma once

#include <string>

// True when the text ends in a piece number: "." and three digits after at
// least one other character.
bool EndsWithPieceNumber(const std::string& text);

// The text without its piece number ("x.zip.001" gives "x.zip"); a text
// without one unchanged.
std::string StripVolumeSuffix(const std::string& text);
