// Names as an archive stores them beside the names the archive library
// lists for them. The library composes the decomposed characters of the
// Unicode names it reads (NFC: "café" as macOS writes it, with a combining
// accent, lists as the one-character é), reads a ZIP name that holds "\"
// and no "/" with "/", and the engine shows bytes that are no UTF-8 by
// Utf8OrLatin1. The stored-copy paths pair stored records with listed
// entries by these rules, and keep the stored bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct StoredListedName {
  std::string_view stored;
  std::string_view listed;
};

// True when every stored name is its listed name or what the library makes
// of it when it reads it.
bool StoredNamesListAs(const std::vector<StoredListedName>& names);

// Each well-formed UTF-8 text composed as the library composes the names it
// reads (the library does it, on an archive made in memory); a text that is
// not well-formed, or holds a NUL, comes back unchanged.
std::vector<std::string> ComposedAsLibraryReads(const std::vector<std::string>& texts);

// The first selection item (in selection order) whose exact key is the key
// of entries stored under different names: twins such as an NFC and an NFD
// "café.txt", which the engine lists as one name. `stored` holds each
// entry's stored name beside `keys`, or is empty when the archive's stored
// names are not known (nothing is then ambiguous). Empty when none is.
std::string FirstItemOfTwins(const std::vector<std::string>& items, const std::vector<std::string>& keys,
                             const std::vector<std::string>& stored);
