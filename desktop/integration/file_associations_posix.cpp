// The native build has no registry and no shell: only installed fakes act.
#include "desktop/integration/file_associations.h"

#include "desktop/integration/integration_seam.h"

namespace qbzip {

AssociationResult RegisterFileAssociations(bool elevate, bool allowPicker) {
  const IntegrationSeam* fakes = IntegrationFakes();
  // Fakes that leave this callback unset give the same default result as no fakes at all.
  return fakes != nullptr && fakes->registerFileAssociations ? fakes->registerFileAssociations(elevate, allowPicker)
                                                             : AssociationResult{};
}

DefaultAppResult FirstRunAssociations() {
  const IntegrationSeam* fakes = IntegrationFakes();
  return fakes != nullptr && fakes->firstRunAssociations ? fakes->firstRunAssociations() : DefaultAppResult{};
}

// With no data folder here, the path is empty for either kind.
std::wstring AskedMarkerPath(const std::wstring&) { return {}; }

bool WasAsked(const std::wstring& kind) {
  const IntegrationSeam* fakes = IntegrationFakes();
  // Without a fake to answer, a question counts as not yet asked.
  return fakes != nullptr && fakes->wasAsked && fakes->wasAsked(kind);
}

void MarkAsked(const std::wstring& kind) {
  const IntegrationSeam* fakes = IntegrationFakes();
  // Without the callback the mark is dropped; nothing is stored here for WasAsked to find later.
  if (fakes != nullptr && fakes->markAsked) fakes->markAsked(kind);
}

void OpenDefaultAppsSettings() {
  const IntegrationSeam* fakes = IntegrationFakes();
  // A fake may leave the callback unset, and the request then does nothing.
  if (fakes != nullptr && fakes->openDefaultAppsSettings) fakes->openDefaultAppsSettings();
}

}  // namespace qbzip
