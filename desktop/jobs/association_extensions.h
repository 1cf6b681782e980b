// The extension lists of the file associations: which archive extensions
// the default-archiver step may claim (and in what order the first run
// offers them), which of them are disk images, and the ProgId of each.
// Lower case with the leading dot; every comparison is exact and
// case-sensitive.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace qbzip {

// Offered for association and as the default archiver, in this order.
inline constexpr std::array<const wchar_t*, 14> AssociationExtensions = {
    L".zip", L".7z", L".rar", L".tar", L".gz", L".tgz", L".bz2",
    L".xz",  L".zst", L".cab", L".lzh", L".iso", L".egg", L".alz"};

inline constexpr std::array<const wchar_t*, 1> DiskImageExtensions = {L".iso"};

inline constexpr wchar_t kArchiveProgId[] = L"QuorbitZip.Archive";
inline constexpr wchar_t kDiskImageProgId[] = L"QuorbitZip.Iso";

bool IsDiskImageExt(const std::wstring& extension);

// kDiskImageProgId for a disk image, else kArchiveProgId.
std::wstring ProgIdForExtension(const std::wstring& extension);

// The input, in its order (duplicates kept), without the extensions that are
// not both association extensions and single archive extensions.
std::vector<std::wstring> AssociableExtensions(const std::vector<std::wstring>& extensions);

}  // namespace qbzip
