// An append to a ZIP or plain tar whose old entries can be trusted as
// stored: the library's writer puts the new entries into the temporary,
// then the old entries no new one replaces follow them byte for byte, as a
// delete copies them, in place of the temporary's central directory (ZIP)
// or end of archive (tar). Comments, extra fields, pax records, times and
// stored names stay as they were, and so does the data in front of a ZIP
// (a self-extractor's program): it goes into the temporary first, the
// library's writer writing behind it.
#pragma once

#include "engine/os/os.h"
#include "engine/stored_form.h"

#include <set>
#include <string>
#include <vector>

// The archive appended to, as one pass over its headers finds it.
struct AppendSource {
  std::vector<std::string> names;  // each entry's listed name, in the library's order
  std::string writerKey;
  StoredForm stored;
  // True when an add that writes `format` can copy the entries as stored.
  bool CopyableFor(const std::string& format) const;
  // True when the add would lose the data in front of the ZIP: the library's
  // writer, writing every entry (`asStored` false), writes none.
  bool StubLostBy(const std::string& format, bool asStored) const;
};

class ArchiveOutput;

// Puts the data in front of the ZIP at `path` (none for other archives)
// into `output`, opened and not yet written by the library. False with the
// message.
bool PutLeadingData(const std::string& path, const AppendSource& source, ArchiveOutput& output,
                    std::string& message);

// Reads the headers of the archive at `path` and its stored form. False
// when the library cannot read them (the copy through the library's writer
// then says why).
bool ReadAppendSource(const std::string& path, const std::string& password, AppendSource& source);

enum class StoredAppend { Copied, NotTaken, Failed };

// Puts the entries of `source` (at `path`) whose listed names are not in
// `newNames` behind the entries the library wrote into `temporary`, written
// on through `file`, the handle that wrote them, which is closed at the end;
// adds their listed names to `keptNames`. NotTaken, with the temporary
// untouched and still open, when the temporary (a tar) holds entries the
// copy cannot read; Failed with the message.
StoredAppend AppendAsStored(const std::string& path, const AppendSource& source, os::OutputFile& file,
                            const std::string& temporary, const std::set<std::string>& newNames,
                            std::vector<std::string>& keptNames, std::string& message);

// For a copy whose read-back failed: false, with the library's words, when
// the entries of the archive at `path` do not read through by themselves
// (the damage is the old archive's, not the copy's).
bool OldEntriesReadThrough(const std::string& path, const std::string& password, std::string& error);
