/*
 * Works out paths as text: the folder and stem of a path, the folder several paths share, the name
 * for a new archive and the form in which paths go to the engine. ArchiveNameFor picks a folder
 * and a stem, then has UniqueName number the result until the caller's predicate reports it free.
 * CompressOutputPath and UniquePath pass the real disk checks as those predicates. Trimming turns
 * a drive root into a bare "C:", which Windows reads as the current folder of that drive, so the
 * root cases put the backslash back.
 */
#include "desktop/jobs/archive_naming.h"

#include "desktop/jobs/archive_recognition.h"
#include "desktop/jobs/disk_access.h"

namespace qbzip {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The name without the first compound extension it is strictly longer than.
bool StripCompoundExtension(const std::wstring& name, std::wstring& stem) {
  // The match runs on a lower-case copy but the cut on the original, so the stem keeps its letter
  // case.
  const std::wstring lower = ToLowerCopy(name);
  for (const wchar_t* extension : CompoundArchiveExtensions) {
    const std::size_t length = std::char_traits<wchar_t>::length(extension);
    if (name.size() > length && EndsWith(lower, extension)) {
      stem = name.substr(0, name.size() - length);
      return true;
    }
  }
  return false;
}

// A root loses its separator as well: "C:\" becomes "C:" and "\" becomes empty, so callers must
// handle both.
std::wstring TrimTrailingSeparators(std::wstring path) {
  while (!path.empty() && IsSeparator(path.back())) path.pop_back();
  return path;
}

// "C:" alone, or nothing: what is left of a drive root once its separators
// are trimmed. No usable file name can be made from it.
bool IsDriveDesignatorOrEmpty(const std::wstring& text) {
  return text.empty() || (text.size() == 2 && text[1] == L':');
}

bool IsDriveDesignator(const std::wstring& text) {
  if (text.size() != 2 || text[1] != L':') return false;
  return (text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z');
}

// The path without a long-path prefix ("\\?\" or "\\.\").
std::wstring WithoutLongPrefix(const std::wstring& path) {
  if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
      IsSeparator(path[3]))
    return path.substr(4);
  return path;
}

std::wstring RootFolderOf(const std::wstring& designator) {
  return designator.empty() ? std::wstring(L"\\") : designator + L"\\";
}

}  // namespace

// The result has no trailing separator except for the root "\": "C:\a.txt" gives "C:", and a bare
// "a.txt" gives ".".
std::wstring FolderOfPath(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return L".";
  if (separator == 0) return L"\\";
  return path.substr(0, separator);
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  // Dropping "." lets a bare name split by FolderOfPath come back unchanged, without a ".\" in
  // front.
  if (folder.empty() || folder == L".") return name;
  if (IsSeparator(folder.back())) return folder + name;
  return folder + L"\\" + name;
}

std::wstring ArchiveStem(const std::wstring& path) {
  const std::wstring name = FileNameOfPath(path);
  std::wstring stem;
  if (StripCompoundExtension(name, stem)) return stem;
  const std::wstring lower = ToLowerCopy(name);
  std::size_t longest = 0;
  // The longest match wins, whatever the order of the list; with no match `longest` stays 0 and
  // the whole name is the stem.
  for (const wchar_t* extension : SingleArchiveExtensions) {
    const std::size_t length = std::char_traits<wchar_t>::length(extension);
    if (name.size() > length && length > longest && EndsWith(lower, extension)) longest = length;
  }
  return name.substr(0, name.size() - longest);
}

std::wstring CommonBaseFolder(const std::vector<std::wstring>& paths) {
  if (paths.empty()) return {};
  std::wstring base = FolderOfPath(paths.front());
  // Shortens the base until it holds each folder in turn. For "C:\a\b\x" and "C:\a\c\y" the base
  // starts as "C:\a\b", does not hold "C:\a\c", and becomes "C:\a", which does.
  for (std::size_t i = 1; i < paths.size() && !base.empty(); ++i) {
    const std::wstring current = FolderOfPath(paths[i]);
    while (!base.empty()) {
      if (current == base) break;
      // The separator test keeps "C:\ab" from counting as inside "C:\a". Letter case matters in
      // this comparison.
      if (current.size() > base.size() && current.compare(0, base.size(), base) == 0 &&
          IsSeparator(current[base.size()]))
        break;
      std::wstring shorter = FolderOfPath(base);
      // FolderOfPath returns "." and "\" unchanged, which marks the end of the climb: paths on two
      // drives go from "C:" to "." to empty.
      base = shorter == base ? std::wstring() : shorter;
    }
  }
  return base;
}

std::wstring ArchiveNameFor(const std::vector<std::wstring>& paths, const PathPredicate& exists,
                            const PathPredicate& isFolder) {
  if (paths.empty()) return {};
  const std::wstring first = TrimTrailingSeparators(paths.front());
  std::wstring folder = FolderOfPath(first);
  std::wstring stem;
  if (paths.size() > 1) {
    // Several paths take the name of the folder that holds the first one: "C:\docs\a.txt" and
    // others give "C:\docs\docs.zip".
    stem = FileNameOfPath(folder);
    // Paths directly in a drive root: the folder is the bare designator.
    if (IsDriveDesignatorOrEmpty(folder)) {
      folder = RootFolderOf(folder);
      stem.clear();
    }
    if (stem.empty()) stem = L"archive";
  } else if (IsDriveDesignatorOrEmpty(first)) {
    // A drive root itself.
    folder = RootFolderOf(first);
    stem = L"archive";
  } else {
    const std::wstring name = FileNameOfPath(first);
    stem = name;
    // A folder keeps its full name, dots included. For a file, StripCompoundExtension fills `stem`
    // when it succeeds; otherwise only the last extension goes, so "a.b.txt" gives "a.b". A
    // leading dot alone does not count, and ".profile" stays whole.
    if (!isFolder(first) && !StripCompoundExtension(name, stem) && !name.empty()) {
      const std::size_t dot = name.rfind(L'.');
      if (dot != std::wstring::npos && dot != 0) stem = name.substr(0, dot);
    }
  }
  return UniqueName(JoinPath(folder, stem + L".zip"), exists);
}

std::wstring CompressOutputPath(const std::vector<std::wstring>& paths) {
  return ArchiveNameFor(paths, SystemPathExists, SystemIsFolder);
}

std::wstring NumberedName(const std::wstring& path, int number) {
  return JoinPath(FolderOfPath(path), NumberedFileName(FileNameOfPath(path), number));
}

bool SplitNumberedName(const std::wstring& path, std::wstring& unnumbered, int& number) {
  std::wstring name;
  if (!SplitNumberedFileName(FileNameOfPath(path), name, number)) return false;
  unnumbered = JoinPath(FolderOfPath(path), name);
  return true;
}

std::wstring UniqueName(const std::wstring& path, const PathPredicate& exists) {
  if (!exists(path)) return path;
  // Numbering starts at 2 because the plain path counts as the first. When every number is taken
  // the original path comes back although it exists.
  for (int n = 2; n <= kLastNameNumber; ++n) {
    std::wstring candidate = NumberedName(path, n);
    if (!exists(candidate)) return candidate;
  }
  return path;
}

std::wstring UniquePath(const std::wstring& path) { return UniqueName(path, SystemPathExists); }

std::wstring EngineInputPath(const std::wstring& path) {
  const std::wstring trimmed = TrimTrailingSeparators(path);
  // Only separators means the root; an empty path stays empty.
  if (trimmed.empty()) return path.empty() ? path : std::wstring(L"\\");
  if (IsDriveDesignator(trimmed) || IsDriveDesignator(WithoutLongPrefix(trimmed))) return trimmed + L"\\";
  // The engine reads an argument that begins with "-" as an option wherever
  // it stands (a file named "--password" given on the command line): the
  // same path through the current folder is none.
  if (trimmed.front() == L'-') return L".\\" + trimmed;
  return trimmed;
}

std::wstring EngineBaseFolder(const std::vector<std::wstring>& enginePaths) {
  const std::wstring base = CommonBaseFolder(enginePaths);
  // Files directly in a drive root have "C:" as their common folder, which needs its backslash to
  // mean the root.
  return IsDriveDesignator(base) ? base + L"\\" : base;
}

bool IsRootFolder(const std::wstring& path) {
  if (path.empty()) return false;
  const std::wstring trimmed = TrimTrailingSeparators(path);
  if (trimmed.empty() || IsDriveDesignator(trimmed) || IsDriveDesignator(WithoutLongPrefix(trimmed))) return true;
  // \\server\share: two leading separators, then exactly two names.
  if (trimmed.size() < 2 || !IsSeparator(trimmed[0]) || !IsSeparator(trimmed[1])) return false;
  const std::wstring rest = trimmed.substr(2);
  const std::size_t cut = rest.find_first_of(L"\\/");
  // "\\server\share" passes: the cut falls after "server" and no separator follows "share".
  // "\\server" alone and "\\server\share\x" fail, and "?" or "." in the server's place belongs to
  // a long-path prefix, not a share.
  return cut != std::wstring::npos && cut != 0 && cut + 1 < rest.size() &&
         rest.find_first_of(L"\\/", cut + 1) == std::wstring::npos && rest.substr(0, cut) != L"?" &&
         rest.substr(0, cut) != L".";
}

}  // namespace qbzip
