/*
 * Turns a class id into a factory, and the factory into a new object. GetClassObject picks the
 * ClassFactory whose maker type fits the id, and CreateInstance calls that maker. Both pass the
 * result through HandOut, which also turns a failed allocation into E_OUTOFMEMORY.
 */
#include "shellext/class_factories.h"

#include "shellext/com_support.h"
#include "shellext/context_menu.h"
#include "shellext/win11_command.h"

namespace qbshell {

const CLSID kClassicClassId = {0x6C1D4E2B, 0x8A37, 0x4F19, {0xB2, 0xC5, 0x39, 0xE0, 0x7A, 0x1D, 0x5F, 0x84}};

namespace {

// Makes one object of its class; the two factories differ only in that.
template <class MakeObject>
class ClassFactory final : public SingleInterfaceObject<IClassFactory> {
 public:
  static ClassFactory* Create() { return new (std::nothrow) ClassFactory(); }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // The objects answer IUnknown themselves and cannot delegate to an outer object.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return HandOut(MakeObject{}(), iid, out);
  }

  // Locks share the counter of live objects, so each TRUE needs its matching FALSE.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      CountObjectCreated();
    else
      CountObjectDestroyed();
    return S_OK;
  }

 private:
  ClassFactory() = default;
};

struct MakeMenu {
  QBZipMenu* operator()() const { return QBZipMenu::Create(); }
};
struct MakeWin11Command {
  QBZipW11* operator()() const { return QBZipW11::Create(); }
};

using Factory = ClassFactory<MakeMenu>;
using W11Factory = ClassFactory<MakeWin11Command>;

}  // namespace

HRESULT GetClassObject(REFCLSID classId, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsEqualCLSID(classId, kWin11CommandClassId)) return HandOut(W11Factory::Create(), iid, out);
  if (IsEqualCLSID(classId, kClassicClassId)) return HandOut(Factory::Create(), iid, out);
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace qbshell
