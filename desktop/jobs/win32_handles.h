// Owning wrappers for Win32 handles: one small type per handle kind, each
// closing its handle with the call that kind needs. Every desktop source that
// holds a handle beyond one statement keeps it in one of these.
//
//   UniqueHandle hFile(CreateFileW(...));          // CloseHandle
//   if (!hFile) return;                            // null and INVALID_HANDLE_VALUE are empty
//   UniqueRegKey key;  RegOpenKeyExW(..., key.put());
#pragma once

#include <windows.h>
#include <objbase.h>

#include <utility>

namespace qbzip {

// The common shape: Traits gives the empty value, what counts as valid and
// how to close. Move-only; put() frees the old value and hands out its slot
// for the APIs that return a handle through an out-parameter.
template <typename T, typename Traits>
class UniqueWin32 {
 public:
  UniqueWin32() = default;
  explicit UniqueWin32(T value) : value_(value) {}
  ~UniqueWin32() { reset(); }
  UniqueWin32(const UniqueWin32&) = delete;
  UniqueWin32& operator=(const UniqueWin32&) = delete;
  UniqueWin32(UniqueWin32&& other) noexcept : value_(other.release()) {}
  UniqueWin32& operator=(UniqueWin32&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  T get() const { return value_; }
  explicit operator bool() const { return Traits::IsValid(value_); }

  T release() { return std::exchange(value_, Traits::Empty()); }
  void reset(T value = Traits::Empty()) {
    T old = std::exchange(value_, value);
    if (Traits::IsValid(old)) Traits::Close(old);
  }
  T* put() {
    reset();
    return &value_;
  }

 private:
  T value_ = Traits::Empty();
};

struct KernelHandleTraits {
  static HANDLE Empty() { return nullptr; }
  static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { CloseHandle(h); }
};
struct FindHandleTraits {
  static HANDLE Empty() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { FindClose(h); }
};
struct RegKeyTraits {
  static HKEY Empty() { return nullptr; }
  static bool IsValid(HKEY k) { return k != nullptr; }
  static void Close(HKEY k) { RegCloseKey(k); }
};
struct ModuleTraits {
  static HMODULE Empty() { return nullptr; }
  static bool IsValid(HMODULE m) { return m != nullptr; }
  static void Close(HMODULE m) { FreeLibrary(m); }
};
struct GdiObjectTraits {
  static HGDIOBJ Empty() { return nullptr; }
  static bool IsValid(HGDIOBJ o) { return o != nullptr; }
  static void Close(HGDIOBJ o) { DeleteObject(o); }
};
struct FontTraits {
  static HFONT Empty() { return nullptr; }
  static bool IsValid(HFONT f) { return f != nullptr; }
  static void Close(HFONT f) { DeleteObject(f); }
};
struct BrushTraits {
  static HBRUSH Empty() { return nullptr; }
  static bool IsValid(HBRUSH b) { return b != nullptr; }
  static void Close(HBRUSH b) { DeleteObject(b); }
};
struct IconTraits {
  static HICON Empty() { return nullptr; }
  static bool IsValid(HICON i) { return i != nullptr; }
  static void Close(HICON i) { DestroyIcon(i); }
};
struct WindowTraits {
  static HWND Empty() { return nullptr; }
  static bool IsValid(HWND w) { return w != nullptr; }
  static void Close(HWND w) { DestroyWindow(w); }
};
struct MemoryDcTraits {
  static HDC Empty() { return nullptr; }
  static bool IsValid(HDC d) { return d != nullptr; }
  static void Close(HDC d) { DeleteDC(d); }
};
struct LocalMemoryTraits {
  static HLOCAL Empty() { return nullptr; }
  static bool IsValid(HLOCAL m) { return m != nullptr; }
  static void Close(HLOCAL m) { LocalFree(m); }
};
struct MenuTraits {
  static HMENU Empty() { return nullptr; }
  static bool IsValid(HMENU m) { return m != nullptr; }
  static void Close(HMENU m) { DestroyMenu(m); }
};
struct GlobalMemoryTraits {
  static HGLOBAL Empty() { return nullptr; }
  static bool IsValid(HGLOBAL m) { return m != nullptr; }
  static void Close(HGLOBAL m) { GlobalFree(m); }
};

// One reference to a COM interface (Release).
template <typename Interface>
struct ComReferenceTraits {
  static Interface* Empty() { return nullptr; }
  static bool IsValid(Interface* p) { return p != nullptr; }
  static void Close(Interface* p) { p->Release(); }
};
// Memory the shell or COM hands out with CoTaskMemAlloc: item-ID lists,
// known-folder paths (CoTaskMemFree).
template <typename T>
struct CoTaskMemoryTraits {
  static T* Empty() { return nullptr; }
  static bool IsValid(T* p) { return p != nullptr; }
  static void Close(T* p) { CoTaskMemFree(p); }
};

// Processes, threads, files, pipes, events, mutexes (CloseHandle).
using UniqueHandle = UniqueWin32<HANDLE, KernelHandleTraits>;
// FindFirstFileW searches (FindClose).
using UniqueFindHandle = UniqueWin32<HANDLE, FindHandleTraits>;
using UniqueRegKey = UniqueWin32<HKEY, RegKeyTraits>;
// LoadLibrary / LoadLibraryEx modules (FreeLibrary).
using UniqueModule = UniqueWin32<HMODULE, ModuleTraits>;
// Fonts, brushes, pens, bitmaps (DeleteObject). Deselect before it closes.
using UniqueGdiObject = UniqueWin32<HGDIOBJ, GdiObjectTraits>;
// A font or brush kept in a record under its own type (DeleteObject).
using UniqueFont = UniqueWin32<HFONT, FontTraits>;
using UniqueBrush = UniqueWin32<HBRUSH, BrushTraits>;
// Icons made with CreateIcon / LoadImage without LR_SHARED (DestroyIcon).
using UniqueIcon = UniqueWin32<HICON, IconTraits>;
// Memory device contexts from CreateCompatibleDC (DeleteDC).
using UniqueMemoryDc = UniqueWin32<HDC, MemoryDcTraits>;
// A window owned by its creator's scope (DestroyWindow).
using UniqueWindow = UniqueWin32<HWND, WindowTraits>;
// LocalAlloc memory, also what CommandLineToArgvW and FormatMessage return.
using UniqueLocalMemory = UniqueWin32<HLOCAL, LocalMemoryTraits>;
// GlobalAlloc memory not handed to the clipboard or a data object.
using UniqueGlobalMemory = UniqueWin32<HGLOBAL, GlobalMemoryTraits>;
// A COM interface pointer: UniqueCom<IDataObject> data; Call(..., IID_PPV_ARGS(data.put())).
template <typename Interface>
using UniqueCom = UniqueWin32<Interface*, ComReferenceTraits<Interface>>;
// CoTaskMemAlloc memory: UniqueCoTaskMemory<ITEMIDLIST> idList;
template <typename T>
using UniqueCoTaskMemory = UniqueWin32<T*, CoTaskMemoryTraits<T>>;
// A menu not attached to a window, e.g. a context menu (DestroyMenu).
using UniqueMenu = UniqueWin32<HMENU, MenuTraits>;

// A window's device context from GetDC, released with ReleaseDC.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDc() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// Global memory locked for a scope (GlobalLock / GlobalUnlock); Bytes() is
// null when the lock failed.
class GlobalLockHeld {
 public:
  explicit GlobalLockHeld(HGLOBAL memory) : memory_(memory), bytes_(memory != nullptr ? GlobalLock(memory) : nullptr) {}
  ~GlobalLockHeld() {
    if (bytes_ != nullptr) GlobalUnlock(memory_);
  }
  GlobalLockHeld(const GlobalLockHeld&) = delete;
  GlobalLockHeld& operator=(const GlobalLockHeld&) = delete;
  const unsigned char* Bytes() const { return static_cast<const unsigned char*>(bytes_); }

 private:
  HGLOBAL memory_;
  void* bytes_;
};

// An object selected into a device context for a scope; the previous one
// goes back at its end.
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

}  // namespace qbzip
