#include "shellext/menu_bitmap.h"

#include <cwchar>
#include <string>

#include "desktop/jobs/win32_handles.h"
#include "shellext/desktop_launch.h"
#include "shellext/module_state.h"

namespace qbshell {
namespace {

using qbzip::UniqueGdiObject;
using qbzip::UniqueIcon;
using qbzip::SelectedObject;
using qbzip::UniqueMemoryDc;
using qbzip::WindowDc;

// Guarded by BitmapLock(); freed by static teardown (the key) and at
// process detach (the bitmap).
UniqueGdiObject g_cachedBitmap;
std::wstring g_cachedKey;

// The key holds the program's last-write time and the icon width, so a new
// program version or icon size builds a new bitmap.
std::wstring BitmapKey(const std::wstring& program, int width) {
  if (program.empty()) return L"(res)";
  wchar_t suffix[64];
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (GetFileAttributesExW(program.c_str(), GetFileExInfoStandard, &attributes))
    std::swprintf(suffix, 64, L"|%lu.%lu|%d", attributes.ftLastWriteTime.dwHighDateTime,
                  attributes.ftLastWriteTime.dwLowDateTime, width);
  else
    std::swprintf(suffix, 64, L"|?|%d", width);
  return program + suffix;
}

// The program's first icon, else the library's own icon resource 1.
UniqueIcon LoadMenuIcon(const std::wstring& program, int width, int height) {
  if (!program.empty()) {
    HICON icon = nullptr;
    UINT id = 0;
    if (PrivateExtractIconsW(program.c_str(), 0, width, height, &icon, &id, 1, 0) == 1 && icon != nullptr)
      return UniqueIcon(icon);
  }
  return UniqueIcon(static_cast<HICON>(
      LoadImageW(ModuleHandle(), MAKEINTRESOURCEW(1), IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
}

// The icon drawn into a 32-bit top-down section.
UniqueGdiObject DrawIcon(HICON icon, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  WindowDc screen(nullptr);  // the screen's
  void* bits = nullptr;
  UniqueGdiObject bitmap(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap) return bitmap;
  UniqueMemoryDc memory(CreateCompatibleDC(screen.get()));
  if (!memory) return UniqueGdiObject();
  SelectedObject selected(memory.get(), bitmap.get());
  DrawIconEx(memory.get(), 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
  return bitmap;
}

HBITMAP Cached() { return static_cast<HBITMAP>(g_cachedBitmap.get()); }

}  // namespace

HBITMAP MenuBitmap() {
  int width = GetSystemMetrics(SM_CXSMICON);
  int height = GetSystemMetrics(SM_CYSMICON);
  if (width < 1) width = 16;
  if (height < 1) height = 16;
  if (!BitmapLock().Initialised()) return nullptr;

  std::wstring program = FindDesktopProgram();
  std::wstring key = BitmapKey(program, width);
  {
    ModuleLockHeld held(BitmapLock());
    if (g_cachedBitmap && g_cachedKey == key) return Cached();
  }

  // The icon is extracted and drawn outside the lock.
  UniqueGdiObject drawn;
  {
    UniqueIcon icon = LoadMenuIcon(program, width, height);
    if (!icon) return nullptr;
    drawn = DrawIcon(icon.get(), width, height);
  }
  if (!drawn) return nullptr;

  ModuleLockHeld held(BitmapLock());
  if (g_cachedBitmap && g_cachedKey == key) return Cached();  // another thread was first
  g_cachedKey = key;
  g_cachedBitmap = std::move(drawn);
  return Cached();
}

void DeleteCachedMenuBitmap() { g_cachedBitmap.reset(); }

}  // namespace qbshell
