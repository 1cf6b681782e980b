// How the engine names the entries it reads: UTF-8 names, the name of a
// compressed single file's content, normalised names for comparisons, the
// fingerprint of an entry, and the name a Windows disk can hold.
#pragma once

#include <string>
#include <string_view>

#include "engine/utf8_text.h"  // IsWellFormedUtf8, Utf8OrLatin1

struct archive;
struct archive_entry;

// The entry's path name as well-formed UTF-8: the name the library decoded,
// or, where it kept bytes it could not decode, those bytes by Utf8OrLatin1.
// Empty only when the library has no form of the name at all (the stored
// name is empty, or a charset conversion lost it: see EntryNamer).
// `decoded`, when given, tells whether the library's own form was taken
// as it is (false for the fallback and for an empty name).
std::string EntryNameUtf8(archive_entry* entry, bool* decoded = nullptr);

// Sets the entry's path, link, owner and group names that the library keeps
// as stored bytes to the texts the engine reads them as (EntryNameUtf8's
// rule), so that an entry copied into a new archive keeps the names it was
// listed with: writers take such bytes as text of the C runtime's locale,
// which natively refuses bytes that are no UTF-8 and on Windows (the "C"
// locale) reads every byte as Latin-1, UTF-8 included.
void SetNamesAsListed(archive_entry* entry);

// The name of the single entry of a compressed stream, from the archive's
// path: notes.txt.gz gives notes.txt, x.gz.001 gives x, an empty result "data".
std::string RawEntryName(const std::string& utf8_archive_path);

// Renames the entry when the reader is reading a single compressed stream,
// so its content is known by the archive's name and not a placeholder.
void NameRawEntry(archive* reader, archive_entry* entry, const std::string& utf8_archive_path);

// Backslashes to slashes, leading "./" and trailing "/" removed.
std::string NormalizeEntryName(std::string name);

// Name, size, type, link targets, permissions and time joined by 0x01; two
// archives hold the same entries when their fingerprints match.
std::string EntryFingerprint(archive_entry* entry);

// The name that Windows' disk writer will use for an entry path (relative,
// "/" or "\" separated): `: * ? " < > |` and control characters become "_";
// a component that is a device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// COM0-9, COM¹-COM³, LPT0-9, LPT¹-LPT³, with or without an extension) gets
// "_" after its device part ("aux.c" gives "aux_.c"); trailing dots and
// spaces of a component become "_".
// "." and ".." components are left for the disk writer's own checks.
std::string WindowsSafeName(std::string_view entry_path);

// The name an entry path is written under on this platform: WindowsSafeName
// in the Windows build, the path unchanged elsewhere. Pass the result to the
// disk writer too, so every check the engine makes is about the file that is
// actually written.
std::string DiskEntryName(std::string_view entry_path);
