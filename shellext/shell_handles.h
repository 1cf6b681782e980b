// Owning wrappers for the Win32 handles the library uses.
// TODO: switch to desktop/jobs/win32_handles.h once it lands on main.
#pragma once

#include <windows.h>

#include <utility>

namespace qbshell {

// One owner type per handle kind: `Close` releases the handle, `kNone` is
// the value that means "no handle".
template <class Handle, class Traits>
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(Handle handle) : handle_(handle) {}
  ~OwnedHandle() { Reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.Release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = other.Release();
    }
    return *this;
  }

  Handle Get() const { return handle_; }
  explicit operator bool() const { return Traits::IsValid(handle_); }
  Handle Release() { return std::exchange(handle_, Traits::kNone); }
  void Reset(Handle handle = Traits::kNone) {
    if (Traits::IsValid(handle_)) Traits::Close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = Traits::kNone;
};

struct FileHandleTraits {
  static inline const HANDLE kNone = INVALID_HANDLE_VALUE;
  static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { CloseHandle(h); }
};
// Files (INVALID_HANDLE_VALUE when none) and processes or threads (null).
using FileHandle = OwnedHandle<HANDLE, FileHandleTraits>;
using KernelHandle = OwnedHandle<HANDLE, FileHandleTraits>;

struct RegistryKeyTraits {
  static constexpr HKEY kNone = nullptr;
  static bool IsValid(HKEY k) { return k != nullptr; }
  static void Close(HKEY k) { RegCloseKey(k); }
};
using RegistryKey = OwnedHandle<HKEY, RegistryKeyTraits>;

struct IconTraits {
  static constexpr HICON kNone = nullptr;
  static bool IsValid(HICON i) { return i != nullptr; }
  static void Close(HICON i) { DestroyIcon(i); }
};
using IconHandle = OwnedHandle<HICON, IconTraits>;

struct BitmapTraits {
  static constexpr HBITMAP kNone = nullptr;
  static bool IsValid(HBITMAP b) { return b != nullptr; }
  static void Close(HBITMAP b) { DeleteObject(b); }
};
using BitmapHandle = OwnedHandle<HBITMAP, BitmapTraits>;

struct MemoryDcTraits {
  static constexpr HDC kNone = nullptr;
  static bool IsValid(HDC d) { return d != nullptr; }
  static void Close(HDC d) { DeleteDC(d); }
};
using MemoryDc = OwnedHandle<HDC, MemoryDcTraits>;

// The screen's device context, from GetDC(nullptr).
class ScreenDc {
 public:
  ScreenDc() : dc_(GetDC(nullptr)) {}
  ~ScreenDc() {
    if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC Get() const { return dc_; }

 private:
  HDC dc_;
};

// Selects a GDI object into a device context for one scope.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  ~SelectedObject() {
    if (previous_ != nullptr && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
  }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

}  // namespace qbshell
