// The read-only formats recognised by content: an EGG or ALZ archive is
// refused by every writing subcommand whatever its name says.
#pragma once

#include <string>

bool BeginsAsEgg(const std::string& path);
bool BeginsAsAlz(const std::string& path);
