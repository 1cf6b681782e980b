// Lower-casing for matching what users type against names: one function for
// both sides, so a filter typed exactly as a name always finds it.
#pragma once

#include <string>

namespace qbzip {

// Each UTF-16 unit lowered on its own, as CharLowerBuffW does on Windows
// (the length never changes); ASCII only in the native build.
std::wstring LowerCasedText(std::wstring text);

}  // namespace qbzip
