// QBZipMenu, the object of the classic class: Explorer's context-menu
// handler (IShellExtInit, IContextMenu) and the drop target of the desktop
// program's "open" verb (IDropTarget). Its three interfaces share one
// reference count and one identity.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "shellext/menu_entries.h"

namespace qbshell {

class QBZipMenu final : public IShellExtInit, public IContextMenu, public IDropTarget {
 public:
  // A new object with one reference, or null when memory is short.
  static QBZipMenu* Create();

  // IUnknown (the IContextMenu and IDropTarget slots forward here).
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IShellExtInit
  HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY programKey) override;

  // IContextMenu
  HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU menu, UINT index, UINT firstId, UINT lastId, UINT flags) override;
  HRESULT STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO* info) override;
  HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR offset, UINT type, UINT* reserved, CHAR* buffer,
                                             UINT length) override;

  // IDropTarget
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

  // The selection, also filled directly by the Windows 11 command.
  Selection& CurrentSelection() { return selection_; }

  // Runs entry `index` of the frozen (or a fresh) entry list through a new process.
  HRESULT ExecuteMenuItem(std::size_t index);

 private:
  QBZipMenu();
  ~QBZipMenu();

  // The entries InvokeCommand and GetCommandString answer from: the list
  // QueryContextMenu froze, else a fresh one.
  std::vector<MenuItem> AnsweredItems() const;

  LONG refCount_ = 1;
  Selection selection_;
  UINT itemCount_ = 0;       // entries inserted by the last QueryContextMenu
  bool itemsCached_ = false;  // QueryContextMenu has run
  std::vector<MenuItem> items_;
  bool dropAccepted_ = false;
};

}  // namespace qbshell
