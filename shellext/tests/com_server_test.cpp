// The library as a COM server: which class objects and instances it hands
// out, one identity for the three interfaces of the classic object, when it
// may be unloaded, and that bad input to any interface is refused without
// a crash.
#include <gtest/gtest.h>

#include "shellext/tests/com_client.h"

namespace shelltest {
namespace {

// The tests act as a COM client: they take a class object from the library, create an instance,
// query it and release it, then ask CanUnloadNow whether anything is left. S_FALSE means an object
// or a server lock is still counted, S_OK that none is. That count belongs to the library and not
// to one test, so a reference kept by one scenario would spoil the next. Each scenario therefore
// starts and ends at zero, and the fixture checks the end.
const CLSID kOtherClass = {0x12345678, 0x1234, 0x1234, {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc}};

// One row of the class and interface tables.
struct InterfaceCase {
  const char* name;
  // Both identifiers are references, so a row copies nothing and whatever it names must outlive
  // the table, as kOtherClass does.
  const CLSID& classId;
  const IID& iid;
  // Also selects the branch in the loops: S_OK means there is a pointer to release, anything else
  // means the out pointer must have been set to null.
  HRESULT result;
};

class ComServer : public ::testing::Test {
 protected:
  // Runs after the test body has returned, so its ComPtr locals have already let go. After a
  // failed ASSERT it still runs and may add a second failure for raw pointers that were never
  // released.
  void TearDown() override { EXPECT_EQ(library.CanUnloadNow(), S_OK) << "an object outlived the scenario"; }
  ShellExtension& library = ShellExtension::Get();
};

TEST_F(ComServer, ClassObjectsByClassAndInterface) {
  const InterfaceCase cases[] = {
      {"classic / IClassFactory", kClassicClass, IID_IClassFactory, S_OK},
      {"classic / IUnknown", kClassicClass, IID_IUnknown, S_OK},
      {"classic / IContextMenu", kClassicClass, IID_IContextMenu, E_NOINTERFACE},
      {"Windows 11 / IClassFactory", kWin11Class, IID_IClassFactory, S_OK},
      {"Windows 11 / IUnknown", kWin11Class, IID_IUnknown, S_OK},
      {"Windows 11 / IExplorerCommand", kWin11Class, IID_IExplorerCommand, E_NOINTERFACE},
      {"other class", kOtherClass, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const InterfaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A non-null start value: only a callee that really writes null can pass the check on the
    // failing rows.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(library.GetClassObject(c.classId, c.iid, &out), c.result);
    if (c.result == S_OK) {
      ASSERT_NE(out, nullptr);
      // The class object alone must hold the library in memory, before any instance exists.
      EXPECT_EQ(library.CanUnloadNow(), S_FALSE);
      // Every COM interface begins with the IUnknown methods, so this release works for whichever
      // interface was asked for. Zero shows that the caller held the only reference.
      EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u);
    } else {
      EXPECT_EQ(out, nullptr);
    }
    // Checked on failing rows too: an object built before its interface query failed must not stay
    // counted.
    EXPECT_EQ(library.CanUnloadNow(), S_OK);
  }
  EXPECT_EQ(library.GetClassObject(kClassicClass, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ComServer, InstancesByClassAndInterface) {
  const InterfaceCase cases[] = {
      {"classic / IUnknown", kClassicClass, IID_IUnknown, S_OK},
      {"classic / IShellExtInit", kClassicClass, IID_IShellExtInit, S_OK},
      {"classic / IContextMenu", kClassicClass, IID_IContextMenu, S_OK},
      {"classic / IDropTarget", kClassicClass, IID_IDropTarget, S_OK},
      {"classic / IExplorerCommand", kClassicClass, IID_IExplorerCommand, E_NOINTERFACE},
      {"classic / IClassFactory", kClassicClass, IID_IClassFactory, E_NOINTERFACE},
      {"Windows 11 / IUnknown", kWin11Class, IID_IUnknown, S_OK},
      {"Windows 11 / IExplorerCommand", kWin11Class, IID_IExplorerCommand, S_OK},
      {"Windows 11 / IContextMenu", kWin11Class, IID_IContextMenu, E_NOINTERFACE},
      {"Windows 11 / IEnumExplorerCommand", kWin11Class, IID_IEnumExplorerCommand, E_NOINTERFACE},
  };
  for (const InterfaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(library.GetClassObject(c.classId, IID_IClassFactory, factory.PutVoid()), S_OK);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, c.iid, &out), c.result);
    if (c.result == S_OK) {
      ASSERT_NE(out, nullptr);
      // Zero means the factory kept no reference of its own to the instance it made.
      EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u);
    } else {
      EXPECT_EQ(out, nullptr);
    }
    // Aggregation is refused whatever is asked for.
    IUnknown* outer = factory.Get();
    // The factory merely serves as a convenient non-null outer object. Rows with an unsupported
    // interface expect CLASS_E_NOAGGREGATION as well, so the outer pointer has to be tested before
    // the interface.
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(outer, c.iid, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    // On rows with an unsupported interface this still expects E_POINTER, so the null check comes
    // before the interface check.
    EXPECT_EQ(factory->CreateInstance(nullptr, c.iid, nullptr), E_POINTER);
    EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, nullptr), E_POINTER);
    // The factory is counted too, so it has to go before the library can report S_OK.
    factory.Reset();
    EXPECT_EQ(library.CanUnloadNow(), S_OK);
  }
}

TEST_F(ComServer, LockServerKeepsTheLibraryLoaded) {
  for (const CLSID* classId : {&kClassicClass, &kWin11Class}) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(library.GetClassObject(*classId, IID_IClassFactory, factory.PutVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(library.CanUnloadNow(), S_FALSE) << "a server lock with no object alive";
    // The first class object is gone, so the unlock goes through a new one. This works only if the
    // lock count belongs to the library and not to the class object.
    ASSERT_EQ(library.GetClassObject(*classId, IID_IClassFactory, factory.PutVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(library.CanUnloadNow(), S_OK);
  }
  // Called with nothing alive, it must leave the count at zero.
  library.NotifyAssoc();
  EXPECT_EQ(library.CanUnloadNow(), S_OK);
}

TEST_F(ComServer, ClassicObjectHasOneIdentityAndOneCount) {
  ComPtr<IContextMenu> menu = library.Create<IContextMenu>(kClassicClass, IID_IContextMenu);
  ASSERT_TRUE(menu);
  ComPtr<IUnknown> viaMenu, direct;
  ASSERT_EQ(menu->QueryInterface(IID_IUnknown, viaMenu.PutVoid()), S_OK);
  ComPtr<IShellExtInit> init;
  ComPtr<IDropTarget> drop;
  // Each query starts from the interface the previous one returned, so the chain shows that every
  // interface can reach the others.
  ASSERT_EQ(viaMenu->QueryInterface(IID_IShellExtInit, init.PutVoid()), S_OK);
  ASSERT_EQ(init->QueryInterface(IID_IDropTarget, drop.PutVoid()), S_OK);
  ASSERT_EQ(drop->QueryInterface(IID_IUnknown, direct.PutVoid()), S_OK);
  // COM identity: asking for IUnknown must give the same pointer from any interface of one object,
  // since clients compare these pointers to tell objects apart.
  EXPECT_EQ(viaMenu.Get(), direct.Get());
  EXPECT_EQ(static_cast<void*>(viaMenu.Get()), static_cast<void*>(init.Get())) << "IUnknown is the primary pointer";
  ComPtr<IContextMenu> menuAgain;
  ASSERT_EQ(drop->QueryInterface(IID_IContextMenu, menuAgain.PutVoid()), S_OK);
  EXPECT_EQ(menuAgain.Get(), menu.Get());
  // Dropped here so that it does not add to the count worked out below.
  menuAgain.Reset();

  // One count behind all three interfaces: menu, viaMenu, init, drop, direct, last.
  IDropTarget* last = nullptr;
  // A raw pointer, so that the test decides when to release it and can read the count that Release
  // returns.
  ASSERT_EQ(init->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(&last)), S_OK);
  // Six references are held, so one more gives 7. The next line takes it back through another
  // interface and must see 6, which separate counts per interface would not give.
  EXPECT_EQ(menu->AddRef(), 7u);
  EXPECT_EQ(last->Release(), 6u);
  // Five resets take the count from 6 to 1, leaving only the reference in last.
  viaMenu.Reset();
  direct.Reset();
  init.Reset();
  menu.Reset();
  drop.Reset();
  EXPECT_EQ(library.CanUnloadNow(), S_FALSE) << "one reference keeps the object alive";
  EXPECT_EQ(last->Release(), 0u);
}

TEST_F(ComServer, ObjectsMadeByTheLibraryCountToo) {
  ComPtr<IExplorerCommand> root = library.Create<IExplorerCommand>(kWin11Class, IID_IExplorerCommand);
  ASSERT_TRUE(root);
  ComPtr<IEnumExplorerCommand> children;
  ASSERT_EQ(root->EnumSubCommands(children.Put()), S_OK);
  ASSERT_TRUE(children);
  IExplorerCommand* rows[7] = {};
  ULONG fetched = 0;
  // S_OK because all seven requested rows were delivered; asking for more than remain gives
  // S_FALSE.
  EXPECT_EQ(children->Next(7, rows, &fetched), S_OK);
  EXPECT_EQ(fetched, 7u);
  ComPtr<IUnknown> identity;
  EXPECT_EQ(children->QueryInterface(IID_IEnumExplorerCommand, identity.PutVoid()), S_OK);
  // The enumerator and its rows are separate objects, so neither answers for the other's
  // interface, and the failed query must leave the pointer null.
  EXPECT_EQ(children->QueryInterface(IID_IExplorerCommand, identity.PutVoid()), E_NOINTERFACE);
  EXPECT_EQ(identity.Get(), nullptr);
  EXPECT_EQ(rows[0]->QueryInterface(IID_IExplorerCommand, identity.PutVoid()), S_OK);
  // This failure also has to end the reference taken on the line above, or rows[0] could not reach
  // zero in the final loop.
  EXPECT_EQ(rows[0]->QueryInterface(IID_IEnumExplorerCommand, identity.PutVoid()), E_NOINTERFACE);
  // Parent and enumerator go first, to show that the rows stay valid and counted without them.
  root.Reset();
  children.Reset();
  EXPECT_EQ(library.CanUnloadNow(), S_FALSE) << "children alive";
  for (IExplorerCommand* row : rows) EXPECT_EQ(row->Release(), 0u);
}

TEST_F(ComServer, BadInputToTheClassicObjectIsRefused) {
  TempFolder folder;
  std::wstring file = folder.MakeFile(L"a.txt");
  ComPtr<IShellExtInit> init = library.Create<IShellExtInit>(kClassicClass, IID_IShellExtInit);
  ASSERT_TRUE(init);
  EXPECT_EQ(init->QueryInterface(IID_IContextMenu, nullptr), E_POINTER);
  EXPECT_EQ(init->Initialize(nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(init->Initialize(nullptr, TextOnlyData().Get(), nullptr), E_INVALIDARG);
  EXPECT_EQ(init->Initialize(nullptr, FileDrop({}).Get(), nullptr), E_INVALIDARG);

  // Drop blocks that would send DragQueryFileW past their end.
  std::vector<unsigned char> tooSmall(8, 0);
  // The block is 24 bytes, a 20-byte header and 4 more, while pFiles claims that the names start
  // at byte 4096.
  std::vector<unsigned char> offsetPastEnd(sizeof(DROPFILES) + 4, 0);
  reinterpret_cast<DROPFILES*>(offsetPastEnd.data())->pFiles = 4096;
  // Header plus eight wide characters make 36 bytes with no null at the end, so a reader looking
  // for the terminator would run off the block.
  std::vector<unsigned char> unterminated(sizeof(DROPFILES), 0);
  reinterpret_cast<DROPFILES*>(unterminated.data())->pFiles = sizeof(DROPFILES);
  reinterpret_cast<DROPFILES*>(unterminated.data())->fWide = TRUE;
  for (wchar_t c : std::wstring(L"C:\\a.zip")) {
    // Low byte first, the order in which Windows stores UTF-16.
    unterminated.push_back(static_cast<unsigned char>(c & 0xFF));
    unterminated.push_back(static_cast<unsigned char>(c >> 8));
  }
  // A single wide null follows the header: the list names no file and lacks the second null that
  // closes it.
  std::vector<unsigned char> oneTerminator(sizeof(DROPFILES) + 2, 0);
  reinterpret_cast<DROPFILES*>(oneTerminator.data())->pFiles = sizeof(DROPFILES);
  reinterpret_cast<DROPFILES*>(oneTerminator.data())->fWide = TRUE;
  for (const auto& block : {tooSmall, offsetPastEnd, unterminated, oneTerminator})
    EXPECT_EQ(init->Initialize(nullptr, RawDrop(block).Get(), nullptr), E_INVALIDARG);

  ComPtr<IContextMenu> menu;
  ASSERT_EQ(init->QueryInterface(IID_IContextMenu, menu.PutVoid()), S_OK);
  // Nothing selected: no entries, every offset invalid.
  EXPECT_EQ(menu->QueryContextMenu(nullptr, 0, 1, 100, CMF_NORMAL), S_OK);
  EXPECT_EQ(menu->InvokeCommand(nullptr), E_INVALIDARG);
  // Only the size is set, so the verb is zero, which means offset 0. Even that is out of range
  // while the menu has no entries.
  CMINVOKECOMMANDINFO invoke{sizeof invoke};
  EXPECT_EQ(menu->InvokeCommand(&invoke), E_INVALIDARG);

  // A fresh object: the menu above froze an empty entry list.
  init = library.Create<IShellExtInit>(kClassicClass, IID_IShellExtInit);
  ASSERT_EQ(init->Initialize(nullptr, FileDrop({file}).Get(), nullptr), S_OK);
  ASSERT_EQ(init->QueryInterface(IID_IContextMenu, menu.PutVoid()), S_OK);
  char buffer[64];
  EXPECT_EQ(menu->GetCommandString(0, GCS_VERBA, nullptr, nullptr, 64), E_INVALIDARG);
  // A buffer of no characters is E_FAIL, unlike the missing buffer above.
  EXPECT_EQ(menu->GetCommandString(0, GCS_VERBA, nullptr, buffer, 0), E_FAIL);
  // For the wide form the size counts characters: 32 of them fill the 64-byte buffer exactly.
  EXPECT_EQ(menu->GetCommandString(0xFFFFFFFF, GCS_VERBW, nullptr, buffer, 32), E_INVALIDARG);
  EXPECT_EQ(menu->GetCommandString(0, 0x7777, nullptr, buffer, 32), E_INVALIDARG);
  // With its high word zero the verb is read as an offset, here 65535, and not as a string.
  invoke.lpVerb = MAKEINTRESOURCEA(0xFFFF);
  EXPECT_EQ(menu->InvokeCommand(&invoke), E_INVALIDARG);
  invoke.lpVerb = "no-such-verb";
  EXPECT_EQ(menu->InvokeCommand(&invoke), E_INVALIDARG);

  ComPtr<IDropTarget> drop;
  ASSERT_EQ(init->QueryInterface(IID_IDropTarget, drop.PutVoid()), S_OK);
  menu.Reset();
  // Starts as copy, so that reading none afterwards proves the method wrote it.
  DWORD effect = DROPEFFECT_COPY;
  POINTL point{0, 0};
  EXPECT_EQ(drop->DragEnter(nullptr, 0, point, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(drop->DragEnter(FileDrop({file}).Get(), 0, point, nullptr), E_INVALIDARG);
  EXPECT_EQ(drop->DragOver(0, point, nullptr), E_INVALIDARG);
  EXPECT_EQ(drop->DragLeave(), S_OK);
  // Unlike DragEnter and DragOver, Drop accepts a missing effect pointer when there is no data.
  EXPECT_EQ(drop->Drop(nullptr, 0, point, nullptr), S_OK);
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(drop->Drop(nullptr, 0, point, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
}

TEST_F(ComServer, BadInputToTheWindows11CommandIsRefused) {
  ComPtr<IExplorerCommand> root = library.Create<IExplorerCommand>(kWin11Class, IID_IExplorerCommand);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(root->GetTitle(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(root->GetIcon(nullptr, nullptr), E_POINTER);
  // Methods that are not implemented answer E_NOTIMPL without objecting to the null pointer.
  EXPECT_EQ(root->GetToolTip(nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(root->GetCanonicalName(nullptr), E_POINTER);
  EXPECT_EQ(root->GetState(nullptr, FALSE, nullptr), E_POINTER);
  EXPECT_EQ(root->GetFlags(nullptr), E_POINTER);
  EXPECT_EQ(root->EnumSubCommands(nullptr), E_POINTER);
  EXPECT_EQ(root->Invoke(nullptr, nullptr), E_NOTIMPL);
  // No items: hidden, titled with the product name.
  EXPCMDSTATE state = ECS_ENABLED;
  EXPECT_EQ(root->GetState(nullptr, FALSE, &state), S_OK);
  EXPECT_EQ(state, ECS_HIDDEN);
  LPWSTR title = nullptr;
  ASSERT_EQ(root->GetTitle(nullptr, &title), S_OK);
  EXPECT_STREQ(title, L"Quorbit Zip");
  // The title is COM task memory that the caller owns.
  CoTaskMemFree(title);

  ComPtr<IEnumExplorerCommand> children;
  ASSERT_EQ(root->EnumSubCommands(children.Put()), S_OK);
  EXPECT_EQ(children->Next(1, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(children->Clone(nullptr), E_NOTIMPL);
  // One slot more than there are rows, so that the last one shows where the enumerator stopped.
  // The refused Next above must not have used up a row, or fewer than seven would arrive.
  IExplorerCommand* rows[8] = {};
  ULONG fetched = 99;
  // A huge count hands out the seven rows and no more.
  EXPECT_EQ(children->Next(0xFFFFFFFF, rows, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 7u);
  EXPECT_EQ(rows[7], nullptr);
  IExplorerCommand* child = rows[0];
  EXPECT_EQ(child->GetTitle(nullptr, nullptr), E_POINTER);
  title = reinterpret_cast<LPWSTR>(1);
  // With no items a child has no title to give, whereas the root falls back to a fixed one.
  EXPECT_EQ(child->GetTitle(nullptr, &title), E_FAIL);
  EXPECT_EQ(title, nullptr);
  EXPECT_EQ(child->GetIcon(nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(child->GetCanonicalName(nullptr), E_NOTIMPL);
  EXPECT_EQ(child->GetState(nullptr, FALSE, nullptr), E_POINTER);
  EXPECT_EQ(child->GetFlags(nullptr), E_POINTER);
  EXPECT_EQ(child->EnumSubCommands(nullptr), E_NOTIMPL);
  EXPECT_EQ(child->Invoke(nullptr, nullptr), E_INVALIDARG);
  for (IExplorerCommand* row : rows)
    if (row != nullptr) row->Release();
  // The position is already 7. Adding 0xFFFFFFFF in 32 bits would wrap to 6, back inside the list,
  // so the skip has to be limited to the rows that remain.
  EXPECT_EQ(children->Skip(0xFFFFFFFF), S_FALSE);
  EXPECT_EQ(children->Reset(), S_OK);
  EXPECT_EQ(children->Skip(0xFFFFFFFF), S_FALSE);
  fetched = 99;
  // The oversized skip from the start must have stopped at the end, leaving nothing to fetch.
  EXPECT_EQ(children->Next(1, rows, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

}  // namespace
}  // namespace shelltest
