// Small helpers every COM class of the library uses: an owning interface
// pointer, the common IUnknown of single-interface objects, and the guard
// that keeps exceptions from leaving a COM method.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <unknwn.h>

#include <cwchar>
#include <new>
#include <string>
#include <utility>

#include "shellext/module_state.h"

namespace qbshell {

// Owns one reference to an interface; releases it when it goes.
template <class Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }

  // Takes over a reference the caller already holds.
  static ComPtr Adopt(Interface* pointer) {
    ComPtr owned;
    owned.pointer_ = pointer;
    return owned;
  }

  Interface* Get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For out-parameters: drops what it holds and lends its slot.
  Interface** Put() {
    Reset();
    return &pointer_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  void Reset() {
    if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->Release();
  }

 private:
  Interface* pointer_ = nullptr;
};

// Runs a COM method's work and turns any exception into `onException`.
template <class Work>
HRESULT Guarded(HRESULT onException, Work&& work) noexcept {
  try {
    return std::forward<Work>(work)();
  } catch (...) {
    return onException;
  }
}

// IUnknown of an object that answers IUnknown and one interface. Objects are
// created with one reference and count in LiveObjectCount for their life.
template <class Interface>
class SingleInterfaceObject : public Interface {
 public:
  SingleInterfaceObject(const SingleInterfaceObject&) = delete;
  SingleInterfaceObject& operator=(const SingleInterfaceObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(Interface))) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refCount_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = InterlockedDecrement(&refCount_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 protected:
  SingleInterfaceObject() { CountObjectCreated(); }
  virtual ~SingleInterfaceObject() { CountObjectDestroyed(); }

 private:
  LONG refCount_ = 1;
};

// Hands the interface `iid` of a freshly made object (one reference) to the
// caller and drops the maker's reference, so a refused interface frees the
// object at once.
template <class Object>
HRESULT HandOut(Object* object, REFIID iid, void** out) {
  if (object == nullptr) {
    if (out != nullptr) *out = nullptr;
    return E_OUTOFMEMORY;
  }
  HRESULT result = object->QueryInterface(iid, out);
  object->Release();
  return result;
}

// A CoTaskMemAlloc copy of `text` for an out-parameter the caller frees.
inline HRESULT CoTaskCopy(const std::wstring& text, LPWSTR* out) {
  *out = nullptr;
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::wmemcpy(copy, text.c_str(), text.size() + 1);
  *out = copy;
  return S_OK;
}

}  // namespace qbshell
