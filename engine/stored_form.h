// What an edit learns of an archive's stored bytes after reading its
// headers through the library: whether a ZIP or plain tar can be copied as
// stored (its records paired one for one with the library's entries), each
// entry's name as stored (a tar the copy does not take, compressed ones
// included, is read for them only when two entries list under one name),
// and, for a ZIP, the comments the library's writer would not keep and
// whether data stands in front of it, which that writer would drop.
#pragma once

#include "engine/tar_copy.h"
#include "engine/zip_copy.h"

#include <cstddef>
#include <string>
#include <vector>

struct StoredForm {
  bool copyZip = false, copyTar = false;
  ZipLayout zip;
  TarLayout tar;
  // Each entry's stored name, in the library's order; empty when not known.
  std::vector<std::string> names;
  // A ZIP's archive comment, how many entries carry a comment of their own,
  // and which (by entry, when the records pair).
  bool zipComment = false;
  std::size_t commentedEntries = 0;
  std::vector<char> commented;
  // The same for the files stored uncompressed (with data), which the
  // library's writer compresses.
  std::size_t uncompressedEntries = 0;
  std::vector<char> uncompressed;
  // Data other than ZIP records opens the file (a self-extractor's program).
  bool zipLeading = false;
};

// Reads the stored form of the archive at `path` (a ZIP for the writer key
// "zip", a tar for "tar" and the compressed tar keys; nothing for other
// keys) against the entries the library listed.
void ReadStoredForm(const std::string& path, const std::string& writerKey, const std::vector<ListedEntry>& listed,
                    StoredForm& form);
