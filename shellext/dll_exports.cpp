// The library's entry point and exports (see quorbit-shellext.def).
#include <windows.h>
#include <shlobj.h>

#include "shellext/class_factories.h"
#include "shellext/com_support.h"
#include "shellext/menu_bitmap.h"
#include "shellext/module_state.h"

// Runs under the loader lock: stores the handle and creates or deletes the
// two locks, nothing more.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  using namespace qbshell;
  if (reason == DLL_PROCESS_ATTACH) {
    SetModuleHandle(module);
    DisableThreadLibraryCalls(module);
    BitmapLock().Initialise();
    SnapshotLock().Initialise();
  } else if (reason == DLL_PROCESS_DETACH) {
    if (BitmapLock().Initialised()) {
      {
        ModuleLockHeld held(BitmapLock());
        DeleteCachedMenuBitmap();
      }
      BitmapLock().Delete();
    }
    SnapshotLock().Delete();
  }
  return TRUE;
}

extern "C" HRESULT __stdcall DllGetClassObject(REFCLSID classId, REFIID iid, void** object) {
  return qbshell::Guarded(E_FAIL, [&] { return qbshell::GetClassObject(classId, iid, object); });
}

// Windows may unload the library once no object and no server lock is left.
extern "C" HRESULT __stdcall DllCanUnloadNow() { return qbshell::LiveObjectCount() == 0 ? S_OK : S_FALSE; }

// Asks the shell to reload the file associations.
extern "C" void __stdcall NotifyAssoc() {
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSHNOWAIT, nullptr, nullptr);
}
