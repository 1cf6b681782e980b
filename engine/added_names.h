// Names given to entries taken from disk. An entry name never begins with a
// root, a drive or a parent reference, whatever path the user handed in.
#pragma once

#include <filesystem>
#include <string>

// `name` with every leading root, drive and "."/".." component removed, and
// with everything up to a later ".." component removed too (so the name can
// never climb out of the folder it is extracted into). With `windowsRules`
// "\" separates components and drive letters and "\\?\" prefixes count as
// roots. The empty text when nothing is left.
std::string SafeEntryName(const std::string& name, bool windowsRules);

// `path` without a leading "\\?\" (a drive path) or "\\?\UNC\" (a share,
// given back as "\\server\share..."), with `windowsRules`; otherwise, and
// for a volume name, the path unchanged. The long form names the same file,
// but the library's path functions take its prefix for a root of its own, so
// the two forms never compare as one folder and the other.
std::filesystem::path WithoutLongPathPrefix(const std::filesystem::path& path, bool windowsRules);

// The folder a --base text names, in its plain form (above). On Windows a
// bare drive ("C:") means that drive's root, not its current folder.
std::filesystem::path BaseFolderOf(const std::filesystem::path& base, bool windowsRules);

// The path of `source` below `base` with "/" separators, "." for the base
// itself, or the empty text when `source` is not below it (a leading ".."
// component; a name that merely begins with two dots, such as "..data", is
// below).
std::string RelativeBelow(const std::filesystem::path& base, const std::filesystem::path& source);

// Whether this build applies the Windows rules.
constexpr bool kWindowsNameRules =
#ifdef _WIN32
    true;
#else
    false;
#endif

struct archive_entry;

// Gives an entry a UTF-8 path name so that every writer can read it back in
// the charset it needs. On Windows the name is stored in its wide form: a name
// kept only as UTF-8 is converted through the active code page there, which
// fails for Korean names unless that code page is UTF-8, and the ZIP writer
// then finds no name at all.
void SetEntryPathUtf8(archive_entry* entry, const std::string& utf8Name);
