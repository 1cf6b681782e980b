// The decisions of the file-association pass that need no system: whether
// the program may take an extension over, the owned list's file bytes, when
// a registration counts as a success, the first-run offer and its order, and
// the names of the asked markers. The registry and file side lives in
// file_associations_win32.cpp.
#pragma once

#include <string>
#include <vector>

#include "desktop/integration/registry_values.h"

namespace qbzip {

// A second archive ProgId of older installations: registered with the same
// content, counted as the program's own, removed from OpenWithProgids.
inline constexpr wchar_t kLegacyArchiveProgId[] = L"QuorZip.Archive";

// One of the program's three ProgIds.
bool IsProgramProgId(const std::wstring& progId);
// A UserChoice of the disk-image ProgId is the program's own for every
// extension; an archive ProgId only for one that is not a disk image.
bool IsOwnUserChoice(const std::wstring& extension, const std::wstring& progId);
// A class default is the program's own when it names the extension's ProgId,
// or an archive ProgId for an extension that is not a disk image.
bool IsOwnClassDefault(const std::wstring& extension, const std::wstring& progId);

// True when no other program holds `extension`: from its UserChoice ProgId
// and its per-user class default. A failed read holds it.
bool IsFreeExtension(const std::wstring& extension, const RegStringRead& userChoice,
                     const RegStringRead& classDefault);

// The bytes of .assoc-owned.json: a JSON array of the extensions in order,
// no spaces, no line end ("[]" when empty).
std::string OwnedExtensionsJson(const std::vector<std::wstring>& owned);

// Held extensions that go to the default-archiver script and are not
// reported as protected, in held order.
std::vector<std::wstring> TargetExtensions(const std::vector<std::wstring>& held,
                                           const std::vector<std::wstring>& blocked);

// What one registration came to, judged by AssociationSucceeded.
struct AssociationChecks {
  bool everyWriteSucceeded = false;
  bool commandReadBack = false;       // the archive open command reads back, not empty
  bool registrationReadBack = false;  // RegisteredApplications names the program
  bool flagsReadBack = false;         // the archive ProgId's EditFlags reads back
  std::size_t freeCount = 0;          // free extensions before the ownership check
  std::size_t keptCount = 0;          // those still naming the program afterwards
};
bool AssociationSucceeded(const AssociationChecks& checks, const std::vector<std::wstring>& targets,
                          const std::vector<std::wstring>& setExtensions);

// The first pass's offer: held extensions the script did not set, in the
// association list's order, others last in held order.
std::vector<std::wstring> FirstPassOffer(const std::vector<std::wstring>& held,
                                         const std::vector<std::wstring>& setExtensions);

// How a later start of the same version sees one extension of the
// association list without writing anything.
enum class OfferScan { kSkip, kOffer, kOfferProtected };
OfferScan ScanHeldExtension(const RegStringRead& userChoiceLatest, const RegStringRead& userChoice,
                            const RegStringRead& classDefault);

// The marker of a question asked: ".shell-asked" for exactly "shell",
// ".default-asked" for every other kind; empty when `appDataDir` is.
std::wstring AskedMarkerPathIn(const std::wstring& appDataDir, const std::wstring& kind);

}  // namespace qbzip
