// What the archive library's writer leaves out when an edit cannot copy the
// entries as stored: a ZIP's archive and entry comments (it writes none)
// and the uncompressed form of its stored entries (it compresses them),
// and a tar's pax records it does not write again (records it has no field
// for, global records, and the sub-second times of entries it writes with
// no extended header). Each becomes the text of a warning line; the edit
// goes on.
#pragma once

#include "engine/stored_form.h"

#include <cstddef>
#include <string>
#include <vector>

// The comments of a ZIP that was not copied as stored, of the entries whose
// `kept` flag is set, and those entries stored uncompressed when the writer
// `compresses`.
void NoteZipWriterLosses(const StoredForm& form, const std::vector<char>& kept, bool compresses,
                         std::vector<std::string>& warnings);

// Compares the pax records of the tar `source` (plain or compressed) with
// those of the tar `written`, which holds `leading` other entries, then the
// entries of `source` whose `kept` flag is set, in order, and notes the
// records that are missing or changed. Records the header fields carry (path, size, owner ...) are not
// compared: the verification checks what matters of them. Notes nothing
// when either cannot be read as a tar.
void NotePaxRecordsLost(const std::string& source, const std::string& written, const std::vector<char>& kept,
                        std::vector<std::string>& warnings, std::size_t leading = 0);
