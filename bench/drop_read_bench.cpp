// Times how a selection of N names is read from a CF_HDROP block (Windows
// build, run under Wine by bench/drop-read-bench):
//   drop_read_bench <shell-extension dll> <largest N of the per-index column> N...
// For each N it prints, in seconds: the classic menu's Initialize and the
// drop target's Drop through the library (loaded as Explorer loads it, the
// test hooks turning starts and messages into log lines), the main
// window's reader (ReadDropNames) and, for N up to the given limit, the
// per-index reading with two DragQueryFileW calls per name, which each walk
// the list from its start. Not a test: it checks nothing but the counts.
#include <windows.h>
#include <objidl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/jobs/drop_list.h"
#include "desktop/tests/drop_blocks.h"
#include "shellext/tests/test_objects.h"

namespace {

const CLSID kClassicClass = {0x6C1D4E2B, 0x8A37, 0x4F19, {0xB2, 0xC5, 0x39, 0xE0, 0x7A, 0x1D, 0x5F, 0x84}};

template <class Work>
double Seconds(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class Interface>
Interface* Create(HRESULT(__stdcall* getClassObject)(REFCLSID, REFIID, void**), REFIID iid) {
  IClassFactory* factory = nullptr;
  if (FAILED(getClassObject(kClassicClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) return nullptr;
  Interface* object = nullptr;
  factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object));
  factory->Release();
  return object;
}

std::size_t PerIndexCount(HGLOBAL block) {
  HDROP drop = static_cast<HDROP>(block);
  std::size_t read = 0;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT k = 0; k < count; ++k) {
    const UINT length = DragQueryFileW(drop, k, nullptr, 0);
    if (length == 0) continue;
    std::wstring name(length + 1, L'\0');
    if (DragQueryFileW(drop, k, name.data(), length + 1) != 0) ++read;
  }
  return read;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: drop_read_bench <dll> <per-index limit> N...\n");
    return 2;
  }
  HMODULE library = LoadLibraryW(argv[1]);
  auto getClassObject = reinterpret_cast<HRESULT(__stdcall*)(REFCLSID, REFIID, void**)>(
      reinterpret_cast<void*>(GetProcAddress(library, "DllGetClassObject")));
  if (library == nullptr || getClassObject == nullptr) {
    std::fprintf(stderr, "cannot load the shell extension\n");
    return 2;
  }
  OleInitialize(nullptr);
  const std::size_t perIndexLimit = std::wcstoul(argv[2], nullptr, 10);
  std::printf("%9s %12s %12s %12s %14s\n", "names", "Initialize", "Drop", "window read", "per-index read");
  for (int a = 3; a < argc; ++a) {
    const std::size_t count = std::wcstoul(argv[a], nullptr, 10);
    // Names under a folder that does not exist: classifying stops at the first.
    const std::vector<std::wstring> names = qbzip::testing::ManyDropNames(std::wstring(L"C:\\qb-bench-none"), count);
    const std::vector<unsigned char> block = qbzip::testing::WideDropBlock(qbzip::testing::DropListOf(names));
    IDataObject* data = new shelltest::TestDataObject(true, block);

    IShellExtInit* init = Create<IShellExtInit>(getClassObject, IID_IShellExtInit);
    HRESULT initialised = E_FAIL;
    const double initSeconds = Seconds([&] { initialised = init->Initialize(nullptr, data, nullptr); });
    init->Release();

    IDropTarget* target = Create<IDropTarget>(getClassObject, IID_IDropTarget);
    DWORD effect = DROPEFFECT_COPY;
    POINTL point{0, 0};
    target->DragEnter(data, MK_LBUTTON, point, &effect);
    const double dropSeconds = Seconds([&] { target->Drop(data, MK_LBUTTON, point, &effect); });
    target->Release();
    data->Release();

    HGLOBAL memory = shelltest::GlobalCopy(block);
    std::vector<std::wstring> read;
    const double windowSeconds = Seconds([&] { qbzip::ReadDropNames(memory, read); });
    std::string perIndex = "-";
    if (count <= perIndexLimit) {
      std::size_t perIndexRead = 0;
      const double seconds = Seconds([&] { perIndexRead = PerIndexCount(memory); });
      if (perIndexRead != count) std::fprintf(stderr, "per-index read %zu of %zu names\n", perIndexRead, count);
      char text[32];
      std::snprintf(text, sizeof text, "%.3f", seconds);
      perIndex = text;
    }
    GlobalFree(memory);
    if (initialised != S_OK || read.size() != count)
      std::fprintf(stderr, "%zu names: Initialize 0x%08lx, window read %zu\n", count,
                   static_cast<unsigned long>(initialised), read.size());
    std::printf("%9zu %12.3f %12.3f %12.3f %14s\n", count, initSeconds, dropSeconds, windowSeconds, perIndex.c_str());
    std::fflush(stdout);
  }
  OleUninitialize();
  return 0;
}
