// Is this path an archive? First by name (two fixed extension lists), then,
// when the name says nothing, by the file's first bytes. Cheap: never starts
// the engine. The shell extension links SniffArchive and FileNameOfPath from
// here (library qb_archive_recognition), so Explorer's menus and the desktop
// program recognise contents alike; nothing here reaches windows or dialogs.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace qbzip {

// Lower case, each with its leading dot. Order matters to ArchiveStem and
// ArchiveNameFor, which strip the first compound entry that matches.
inline constexpr std::array<const wchar_t*, 5> CompoundArchiveExtensions = {
    L".tar.gz", L".tar.bz2", L".tar.xz", L".tar.zst", L".tar.lz4"};
inline constexpr std::array<const wchar_t*, 26> SingleArchiveExtensions = {
    L".zip", L".7z",  L".rar", L".tar", L".gz",  L".tgz", L".bz2", L".tbz2", L".xz",
    L".txz", L".zst", L".tzst", L".lz4", L".cab", L".iso", L".lzh", L".lha",  L".cpio",
    L".xar", L".jar", L".war", L".apk", L".gzip", L".z",  L".egg", L".alz"};

// What SniffArchive says; callers treat 1 and 2 alike ("an archive").
enum SniffResult : int { kSniffNotArchive = 0, kSniffContainer = 1, kSniffCompressedStream = 2 };

// The content test: the first 512 bytes against the signature table, then
// the ISO 9660 volume descriptor at 0x8000. Every failure (missing path,
// folder, unreadable, short file) gives 0.
int SniffArchive(const std::wstring& path);
// The signature table alone, over the first `length` bytes of a file
// (0 when fewer than 4).
int ClassifyArchiveHead(const unsigned char* head, std::size_t length);
// The ISO test over the bytes read at 0x8000 (needs at least 7).
bool IsIsoVolumeDescriptor(const unsigned char* bytes, std::size_t length);

// True when the lower-cased path ends with one of the two lists' entries: a
// plain suffix test, so "x.Z", "notes.gzip" and ".zip" all count.
bool IsArchiveName(const std::wstring& path);
// IsArchiveName, else SniffArchive != 0. A name match opens nothing.
bool IsArchive(const std::wstring& path);

// The text after the last "\" or "/"; the whole path without either; empty
// when the path ends with a separator.
std::wstring FileNameOfPath(const std::wstring& path);
// Only A to Z are lowered (the C locale's wide mapping; no locale is set).
std::wstring ToLowerCopy(const std::wstring& text);
// True when `text` ends with `suffix` exactly.
bool EndsWith(const std::wstring& text, const wchar_t* suffix);

}  // namespace qbzip
