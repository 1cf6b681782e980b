// Extraction to disk (Request::Extract) and the mark of the web that goes
// with it. The ALZ and EGG extraction shares the mark-of-the-web calls.
#pragma once

#include <string>

// Fills SavedZoneIdentifier from the archive's "Zone.Identifier" stream (at
// most 8192 bytes); empty when it has none.
void ReadZoneIdentifier(const std::string& utf8_archive_path);

// Writes SavedZoneIdentifier onto an extracted file, keeping the file's own
// times; nothing happens when the archive had no mark.
void ApplyZoneIdentifier(const std::string& utf8_path);
