// The exported entry points of the shell extension. The context-menu classes
// are not here yet, so no class object exists: every class id is refused and
// the library may always be unloaded.
#include <windows.h>
#include <shlobj.h>

extern "C" HRESULT __stdcall DllGetClassObject(REFCLSID, REFIID, void** object) {
  if (object != nullptr) *object = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Nothing of the library is alive, so Windows may unload it at any time.
extern "C" HRESULT __stdcall DllCanUnloadNow() { return S_OK; }

// Asks the shell to reload the file associations.
extern "C" void __stdcall NotifyAssoc() {
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSHNOWAIT, nullptr, nullptr);
}
