// The Windows 11 command: QBZipW11 is the top-level entry of the new context
// menu, either a submenu named after the product whose entries are
// QBZipW11Child objects (handed out by QBZipW11Enum), or, when compressing is
// all that applies, that one entry directly. Entries start quorbit-zip
// through Explorer's desktop window.
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include <atomic>

#include "shellext/com_support.h"
#include "shellext/win11_snapshot.h"

namespace qbshell {

// {D4A7B913-2E5C-4B8A-9F31-C6E2057B8D2A}
extern const CLSID kWin11CommandClassId;

class QBZipW11 final : public SingleInterfaceObject<IExplorerCommand> {
 public:
  static QBZipW11* Create();

  HRESULT STDMETHODCALLTYPE GetTitle(IShellItemArray* items, LPWSTR* title) override;
  HRESULT STDMETHODCALLTYPE GetIcon(IShellItemArray* items, LPWSTR* icon) override;
  HRESULT STDMETHODCALLTYPE GetToolTip(IShellItemArray* items, LPWSTR* tip) override;
  HRESULT STDMETHODCALLTYPE GetCanonicalName(GUID* name) override;
  HRESULT STDMETHODCALLTYPE GetState(IShellItemArray* items, BOOL slowAllowed, EXPCMDSTATE* state) override;
  HRESULT STDMETHODCALLTYPE Invoke(IShellItemArray* items, IBindCtx* context) override;
  HRESULT STDMETHODCALLTYPE GetFlags(EXPCMDFLAGS* flags) override;
  HRESULT STDMETHODCALLTYPE EnumSubCommands(IEnumExplorerCommand** commands) override;

 private:
  QBZipW11() = default;
  // 0 hidden, 1 submenu, 2 single compress command; stored in `mode_`.
  // False (nothing stored) when only slow work, which `build` forbids,
  // could tell.
  bool ComputeRootMode(IShellItemArray* items, SnapshotBuild build, int& mode);

  std::atomic<int> mode_{-1};  // -1 until computed
};

class QBZipW11Child final : public SingleInterfaceObject<IExplorerCommand> {
 public:
  static QBZipW11Child* Create(int row);

  HRESULT STDMETHODCALLTYPE GetTitle(IShellItemArray* items, LPWSTR* title) override;
  HRESULT STDMETHODCALLTYPE GetIcon(IShellItemArray* items, LPWSTR* icon) override;
  HRESULT STDMETHODCALLTYPE GetToolTip(IShellItemArray* items, LPWSTR* tip) override;
  HRESULT STDMETHODCALLTYPE GetCanonicalName(GUID* name) override;
  HRESULT STDMETHODCALLTYPE GetState(IShellItemArray* items, BOOL slowAllowed, EXPCMDSTATE* state) override;
  HRESULT STDMETHODCALLTYPE Invoke(IShellItemArray* items, IBindCtx* context) override;
  HRESULT STDMETHODCALLTYPE GetFlags(EXPCMDFLAGS* flags) override;
  HRESULT STDMETHODCALLTYPE EnumSubCommands(IEnumExplorerCommand** commands) override;

 private:
  explicit QBZipW11Child(int row) : rowId_(row) {}
  const int rowId_;  // 0 to 6
};

class QBZipW11Enum final : public SingleInterfaceObject<IEnumExplorerCommand> {
 public:
  static QBZipW11Enum* Create();

  HRESULT STDMETHODCALLTYPE Next(ULONG count, IExplorerCommand** commands, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumExplorerCommand** copy) override;

 private:
  QBZipW11Enum() = default;
  int position_ = 0;  // the next row to hand out, 0 to 7
};

}  // namespace qbshell
