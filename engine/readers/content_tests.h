// Recognising EGG and ALZ archives by their first four bytes, whatever
// their names say. The engine's subcommands route such inputs to the native
// readers (extract, list, test) or refuse to modify them (add, delete,
// rename).
#pragma once

#include <string>

// True when the file begins with "EGGA".
bool IsEggFile(const std::string& path);
// True when the file begins with 41 4C 5A 01 ("ALZ" and the byte 01).
bool IsAlzFile(const std::string& path);
