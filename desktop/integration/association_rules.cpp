/*
 * Judges, from registry values already read, which extensions the program may take, which it
 * offers to the user and whether a registration counts as done. The ProgId tests are the base:
 * IsFreeExtension asks the two ownership tests that depend on the extension, while
 * ScanHeldExtension only asks whether some other program is named. TargetExtensions picks what the
 * script is to set, and AssociationSucceeded and FirstPassOffer compare such lists with what was
 * really set. Nothing is written or remembered here, so calls may come in any order.
 */
#include "desktop/integration/association_rules.h"

#include <algorithm>

#include "desktop/jobs/association_extensions.h"
#include "desktop/jobs/utf8.h"

namespace qbzip {
namespace {

bool Contains(const std::vector<std::wstring>& list, const std::wstring& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

bool IsArchiveProgId(const std::wstring& progId) {
  return progId == kArchiveProgId || progId == kLegacyArchiveProgId;
}

// Position in the association list; the list's length when outside it.
std::size_t AssociationRank(const std::wstring& extension) {
  for (std::size_t k = 0; k < AssociationExtensions.size(); ++k)
    if (extension == AssociationExtensions[k]) return k;
  // One past the last valid rank, so the offer's sort puts extensions outside the list behind
  // those in it.
  return AssociationExtensions.size();
}

// Read, not empty, and another program's.
bool NamesOtherProgram(const RegStringRead& read) {
  return read.status == 0 && !read.value.empty() && !IsProgramProgId(read.value);
}

}  // namespace

bool IsProgramProgId(const std::wstring& progId) {
  return IsArchiveProgId(progId) || progId == kDiskImageProgId;
}

bool IsOwnUserChoice(const std::wstring& extension, const std::wstring& progId) {
  return progId == kDiskImageProgId || (!IsDiskImageExt(extension) && IsArchiveProgId(progId));
}

bool IsOwnClassDefault(const std::wstring& extension, const std::wstring& progId) {
  return progId == ProgIdForExtension(extension) || (!IsDiskImageExt(extension) && IsArchiveProgId(progId));
}

bool IsFreeExtension(const std::wstring& extension, const RegStringRead& userChoice,
                     const RegStringRead& classDefault) {
  // Status 2 is a failed read. It is tested before the values because an unknown holder must count
  // as a holder.
  if (userChoice.status == 2 || classDefault.status == 2) return false;
  // An empty UserChoice blocks nothing. Ownership depends on the extension here: a disk image
  // whose choice is the legacy archive ProgId is not free, although IsProgramProgId accepts that
  // ProgId.
  if (userChoice.status == 0 && !userChoice.value.empty() && !IsOwnUserChoice(extension, userChoice.value))
    return false;
  return classDefault.status == 1 || classDefault.value.empty() || IsOwnClassDefault(extension, classDefault.value);
}

std::string OwnedExtensionsJson(const std::vector<std::wstring>& owned) {
  std::string json = "[";
  for (std::size_t k = 0; k < owned.size(); ++k) {
    if (k > 0) json += ',';
    // Entries are written without escaping, so they must contain no quote or backslash.
    json += '"' + ToUtf8(owned[k]) + '"';
  }
  return json + "]";
}

std::vector<std::wstring> TargetExtensions(const std::vector<std::wstring>& held,
                                           const std::vector<std::wstring>& blocked) {
  std::vector<std::wstring> targets;
  for (const std::wstring& extension : AssociableExtensions(held))
    if (!Contains(blocked, extension)) targets.push_back(extension);
  return targets;
}

bool AssociationSucceeded(const AssociationChecks& checks, const std::vector<std::wstring>& targets,
                          const std::vector<std::wstring>& setExtensions) {
  // The counts must match exactly: 12 free and 11 kept fails, while 0 and 0 passes because there
  // was nothing to take.
  if (!checks.everyWriteSucceeded || !checks.commandReadBack || !checks.registrationReadBack ||
      !checks.flagsReadBack || checks.keptCount != checks.freeCount)
    return false;
  // With no targets this is true, leaving the verdict to the checks above. Extra entries in
  // setExtensions do not matter.
  return std::all_of(targets.begin(), targets.end(),
                     [&](const std::wstring& extension) { return Contains(setExtensions, extension); });
}

std::vector<std::wstring> FirstPassOffer(const std::vector<std::wstring>& held,
                                         const std::vector<std::wstring>& setExtensions) {
  std::vector<std::wstring> offer;
  for (const std::wstring& extension : held)
    if (!Contains(setExtensions, extension)) offer.push_back(extension);
  // Extensions outside the association list all share one rank; only a stable sort keeps them in
  // held order.
  std::stable_sort(offer.begin(), offer.end(), [](const std::wstring& a, const std::wstring& b) {
    return AssociationRank(a) < AssociationRank(b);
  });
  return offer;
}

OfferScan ScanHeldExtension(const RegStringRead& userChoiceLatest, const RegStringRead& userChoice,
                            const RegStringRead& classDefault) {
  // The latest choice is asked first because it outranks the other two values. If it could not be
  // read, is empty or names this program, the older choice and the class default decide.
  if (NamesOtherProgram(userChoiceLatest)) return OfferScan::kOfferProtected;
  if (userChoice.status == 2) return OfferScan::kSkip;
  if (NamesOtherProgram(userChoice)) return OfferScan::kOffer;
  return NamesOtherProgram(classDefault) ? OfferScan::kOffer : OfferScan::kSkip;
}

std::wstring AskedMarkerPathIn(const std::wstring& appDataDir, const std::wstring& kind) {
  // Without a folder the suffix alone would be a path at the root of the current drive.
  if (appDataDir.empty()) return {};
  return appDataDir + (kind == L"shell" ? L"\\.shell-asked" : L"\\.default-asked");
}

}  // namespace qbzip
