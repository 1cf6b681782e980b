/*
 * Pure string rules for folder names and paths, free of windows and disk access, so callers pass
 * in listings and the comparison. Paths are split into parts for walking down the tree and joined
 * again from item texts on the way back up. Both directions keep one form: a bare drive ends in a
 * backslash, a deeper folder does not. The functions share no state and can be called in any
 * order.
 */
#include "desktop/jobs/extract_dialog_rules.h"

namespace qbzip {

namespace {

// Folds A to Z only; other letters must match exactly, whatever the locale.
wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

}  // namespace

bool IsBadFolderName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return true;
  if (name.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos) return true;
  // front and back need a non-empty name, which the first test ensures.
  return name.front() == L' ' || name.back() == L' ' || name.back() == L'.';
}

std::wstring DialogArchiveFolder(const std::wstring& archive) {
  const std::size_t cut = archive.find_last_of(L'\\');
  std::wstring folder = cut == std::wstring::npos ? archive : archive.substr(0, cut);
  // "C:\a.zip" is cut to "C:", which Windows reads as the drive's current folder, so the root's
  // backslash is put back.
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
  return folder;
}

std::vector<std::wstring> TreeFolderNames(const std::vector<std::wstring>& names,
                                          const std::function<int(const std::wstring&, const std::wstring&)>& compare) {
  std::vector<std::wstring> kept;
  for (const std::wstring& name : names) {
    if (!name.empty() && name.front() != L'.') kept.push_back(name);
  }
  for (std::size_t k = 1; k < kept.size(); ++k) {
    // Only a strictly greater neighbour is swapped, so equal names keep their order.
    for (std::size_t j = k; j > 0 && compare(kept[j - 1], kept[j]) > 0; --j) std::swap(kept[j - 1], kept[j]);
  }
  return kept;
}

std::optional<std::wstring> RenamedFieldText(const std::wstring& field, const std::wstring& oldPath,
                                             const std::wstring& newPath) {
  if (field.size() < oldPath.size()) return std::nullopt;
  for (std::size_t k = 0; k < oldPath.size(); ++k) {
    if (AsciiLower(field[k]) != AsciiLower(oldPath[k])) return std::nullopt;
  }
  // With "C:\a" renamed to "C:\b", "c:\A\x" becomes "C:\b\x", but "C:\ab" is a different folder
  // and is refused here.
  if (field.size() > oldPath.size() && field[oldPath.size()] != L'\\' && field[oldPath.size()] != L'/') {
    return std::nullopt;
  }
  return newPath + field.substr(oldPath.size());
}

std::vector<std::wstring> FolderPathParts(const std::wstring& path) {
  std::vector<std::wstring> parts;
  std::wstring part;
  for (wchar_t c : path) {
    if (c == L'\\' || c == L'/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  // A path without a trailing separator still holds its last part here.
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::wstring FolderPathOfItemTexts(const std::vector<std::wstring>& fromItemUp) {
  std::wstring path;
  for (auto text = fromItemUp.rbegin(); text != fromItemUp.rend(); ++text) {
    if (!path.empty()) path += L'\\';
    path += !text->empty() && text->back() == L'\\' ? text->substr(0, text->size() - 1) : *text;
  }
  if (path.size() == 2 && path[1] == L':') path += L'\\';
  return path;
}

std::vector<std::wstring> OpeningWalkFolders(const std::wstring& path) {
  const std::vector<std::wstring> parts = FolderPathParts(path);
  if (parts.empty()) return {};
  const std::wstring& drive = parts.front();
  const wchar_t letter = drive.empty() ? L'\0' : AsciiLower(drive[0]);
  if (drive.size() != 2 || drive[1] != L':' || letter < L'a' || letter > L'z') return {};
  std::vector<std::wstring> folders{drive + L"\\"};
  // Starts without the backslash so that joining does not double it: "C:\a\b" gives "C:\", "C:\a"
  // and "C:\a\b".
  std::wstring folder = drive;
  for (std::size_t k = 1; k < parts.size(); ++k) {
    folder += L"\\" + parts[k];
    folders.push_back(folder);
  }
  return folders;
}

}  // namespace qbzip
