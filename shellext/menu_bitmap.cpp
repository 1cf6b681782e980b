#include "shellext/menu_bitmap.h"

#include <cwchar>
#include <string>

#include "shellext/desktop_launch.h"
#include "shellext/module_state.h"
#include "shellext/shell_handles.h"

namespace qbshell {
namespace {

// Guarded by BitmapLock(); freed by static teardown (the key) and at
// process detach (the bitmap).
BitmapHandle g_cachedBitmap;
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

IconHandle LoadMenuIcon(const std::wstring& program, int width, int height) {
  if (!program.empty()) {
    HICON icon = nullptr;
    UINT id = 0;
    if (PrivateExtractIconsW(program.c_str(), 0, width, height, &icon, &id, 1, 0) == 1 && icon != nullptr)
      return IconHandle(icon);
  }
  return IconHandle(static_cast<HICON>(
      LoadImageW(ModuleHandle(), MAKEINTRESOURCEW(1), IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
}

BitmapHandle DrawIcon(HICON icon, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  ScreenDc screen;
  void* bits = nullptr;
  BitmapHandle bitmap(CreateDIBSection(screen.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap) return bitmap;
  MemoryDc memory(CreateCompatibleDC(screen.Get()));
  if (!memory) return BitmapHandle();
  {
    SelectedObject selected(memory.Get(), bitmap.Get());
    DrawIconEx(memory.Get(), 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
  }
  return bitmap;
}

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
    if (g_cachedBitmap && g_cachedKey == key) return g_cachedBitmap.Get();
  }

  // The icon is extracted and drawn outside the lock.
  BitmapHandle drawn;
  {
    IconHandle icon = LoadMenuIcon(program, width, height);
    if (!icon) return nullptr;
    drawn = DrawIcon(icon.Get(), width, height);
  }
  if (!drawn) return nullptr;

  ModuleLockHeld held(BitmapLock());
  if (g_cachedBitmap && g_cachedKey == key) return g_cachedBitmap.Get();  // another thread was first
  g_cachedKey = key;
  g_cachedBitmap = std::move(drawn);
  return g_cachedBitmap.Get();
}

void DeleteCachedMenuBitmap() { g_cachedBitmap.Reset(); }

}  // namespace qbshell
