// The classic context menu over real files: which entries a selection gets
// (titles with the proposed names, verbs and the switch each entry passes),
// how QueryContextMenu fills Explorer's menu, how InvokeCommand finds the
// chosen entry and what GetCommandString answers.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <functional>

#include "shellext/tests/com_client.h"

namespace shelltest {
namespace {

// One entry as the tests compare it, with the "&" accelerator kept in the title.
struct Entry {
  std::wstring verb;
  std::wstring title;
};

// Fills a fresh popup menu through QueryContextMenu.
struct FilledMenu {
  // The popup belongs to this object and goes with its scope, also when an ASSERT leaves the test
  // early.
  HMENU menu = CreatePopupMenu();
  HRESULT result = E_FAIL;
  ~FilledMenu() { DestroyMenu(menu); }
};

// Joins two sources by position: the verb comes from the context menu object by offset, the title
// from the popup. This works because the caller inserts into an empty menu, where offset and
// position agree. `count` is the number that QueryContextMenu reported and keeps a separator
// behind the entries from being asked for a verb.
std::vector<Entry> EntriesOf(IContextMenu* menu, HMENU filled, UINT count) {
  std::vector<Entry> entries;
  std::vector<MenuEntry> items = MenuEntries(filled);
  for (UINT i = 0; i < count && i < items.size(); ++i) {
    // Zeroed, so a failed call leaves an empty verb that shows up in the comparison.
    wchar_t verb[16] = {};
    EXPECT_EQ(menu->GetCommandString(i, GCS_VERBW, nullptr, reinterpret_cast<char*>(verb), 16), S_OK);
    entries.push_back({verb, items[i].text});
  }
  return entries;
}

// Puts an entry on a line, so a failed comparison prints both menus as readable text.
std::string Describe(const std::vector<Entry>& entries) {
  std::string text;
  for (const Entry& entry : entries) text += Narrow(entry.verb) + " " + Narrow(entry.title) + "\n";
  return text;
}

// Takes each selection through the whole course: create the files, fill the menu, compare verbs
// and titles with the table, then invoke all entries and compare the log with the expected starts.
// The numbers in the titles depend on which names the case has already taken on disk.
TEST(ClassicMenu, EntriesForEachKindOfSelection) {
  struct Case {
    const char* name;
    // Creates the files in the folder and returns the selection.
    std::function<std::vector<std::wstring>(const TempFolder&)> select;
    std::vector<Entry> entries;
  };
  const Case cases[] = {
      {"archive beside a folder of its name",
       [](const TempFolder& f) {
         // Takes the name that the archive would otherwise be extracted to. The stem is "backup",
         // not "backup.tar", because .tar.gz counts as one extension, so the title moves on to
         // "backup (2)".
         f.MakeFolder(L"backup");
         return std::vector<std::wstring>{f.MakeFile(L"backup.tar.gz")};
       },
       {{L"qbzE", L"backup (2) 폴더에 풀기(&E)"}, {L"qbzX", L"여기에 풀기(&X)"}, {L"qbzB", L"Quorbit Zip으로 압축 풀기(&B)"}}},
      {"archive beside backup and backup (2)",
       [](const TempFolder& f) {
         f.MakeFolder(L"backup");
         // A file, not a folder: whatever holds the name makes it taken, so the number goes on to
         // 3.
         f.MakeFile(L"backup (2)");
         return std::vector<std::wstring>{f.MakeFile(L"backup.tar.gz")};
       },
       {{L"qbzE", L"backup (3) 폴더에 풀기(&E)"}, {L"qbzX", L"여기에 풀기(&X)"}, {L"qbzB", L"Quorbit Zip으로 압축 풀기(&B)"}}},
      {"document with two dots",
       [](const TempFolder& f) { return std::vector<std::wstring>{f.MakeFile(L"report.final.docx")}; },
       {{L"qbzQ", L"report.final.zip으로 압축하기(&Q)"}, {L"qbzL", L"Quorbit Zip으로 압축하기(&L)"}}},
      {"name with a dot first",
       [](const TempFolder& f) { return std::vector<std::wstring>{f.MakeFile(L".profile")}; },
       {{L"qbzQ", L".profile.zip으로 압축하기(&Q)"}, {L"qbzL", L"Quorbit Zip으로 압축하기(&L)"}}},
      {"folder beside a zip of its name",
       [](const TempFolder& f) {
         // The name to keep clear of is that of the new zip. The selected folder "photos" does not
         // clash with "photos.zip", but this file does, which gives "photos (2).zip".
         f.MakeFile(L"photos.zip");
         return std::vector<std::wstring>{f.MakeFolder(L"photos")};
       },
       {{L"qbzQ", L"photos (2).zip으로 압축하기(&Q)"}, {L"qbzL", L"Quorbit Zip으로 압축하기(&L)"}}},
      {"virtual disk",
       [](const TempFolder& f) { return std::vector<std::wstring>{f.MakeFile(L"disk.vhdx")}; },
       {{L"qbzM", L"가상 드라이브에 마운트(&M)"},
        {L"qbzQ", L"disk.zip으로 압축하기(&Q)"},
        {L"qbzL", L"Quorbit Zip으로 압축하기(&L)"}}},
      {"disc image",
       [](const TempFolder& f) { return std::vector<std::wstring>{f.MakeFile(L"image.iso")}; },
       {{L"qbzM", L"가상 드라이브에 마운트(&M)"},
        {L"qbzE", L"image 폴더에 풀기(&E)"},
        {L"qbzX", L"여기에 풀기(&X)"},
        {L"qbzB", L"Quorbit Zip으로 압축 풀기(&B)"}}},
      {"upper-case compound extension",
       [](const TempFolder& f) { return std::vector<std::wstring>{f.MakeFile(L"Photos.Tar.Gz")}; },
       {{L"qbzE", L"Photos 폴더에 풀기(&E)"}, {L"qbzX", L"여기에 풀기(&X)"}, {L"qbzB", L"Quorbit Zip으로 압축 풀기(&B)"}}},
      {"ZIP content without extension",
       [](const TempFolder& f) { return std::vector<std::wstring>{f.MakeFile(L"download", EmptyZipBytes())}; },
       // The file itself holds the name "download", so the folder is "download (2)".
       {{L"qbzQ", L"download.zip으로 압축하기(&Q)"},
        {L"qbzL", L"Quorbit Zip으로 압축하기(&L)"},
        {L"qbzE", L"download (2) 폴더에 풀기(&E)"},
        {L"qbzB", L"Quorbit Zip으로 압축 풀기(&B)"}}},
      {"two archives",
       [](const TempFolder& f) {
         // Two archives have no single folder name to propose, so the title is a fixed text
         // without a name or number.
         return std::vector<std::wstring>{f.MakeFile(L"a.zip"), f.MakeFile(L"b.7z")};
       },
       {{L"qbzE", L"각각 파일명 폴더에 풀기(&E)"}, {L"qbzX", L"여기에 풀기(&X)"}, {L"qbzB", L"Quorbit Zip으로 압축 풀기(&B)"}}},
      {"archive and a text file",
       [](const TempFolder& f) {
         // The proposed name for several paths comes from their parent folder, hence "mixed.zip".
         // A folder of known name is made for this, since the title would otherwise depend on the
         // name of the temporary folder. One path that is no archive is enough to get the compress
         // entries.
         f.MakeFolder(L"mixed");
         return std::vector<std::wstring>{f.MakeFile(L"mixed\\a.zip"), f.MakeFile(L"mixed\\notes.txt")};
       },
       {{L"qbzQ", L"mixed.zip으로 압축하기(&Q)"},
        {L"qbzU", L"각각 파일명/폴더명으로 압축하기(&U)"},
        {L"qbzL", L"Quorbit Zip으로 압축하기(&L)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A scenario for each case keeps its files and log apart, so names taken in one case do not
    // number the titles of the next.
    Scenario scenario;
    scenario.UseHookLog();
    std::vector<std::wstring> selection = c.select(scenario.folder);
    ComPtr<IContextMenu> menu = scenario.ContextMenu(selection);
    ASSERT_TRUE(menu);
    FilledMenu filled;
    // Ids 1 to 100 leave more room than any case needs. The code part of the result is the highest
    // offset used plus one, which here equals the number of entries.
    HRESULT result = menu->QueryContextMenu(filled.menu, 0, 1, 100, CMF_NORMAL);
    ASSERT_EQ(HRESULT_CODE(result), static_cast<int>(c.entries.size()));
    std::vector<Entry> entries = EntriesOf(menu.Get(), filled.menu, HRESULT_CODE(result));
    EXPECT_EQ(Describe(entries), Describe(c.entries));

    // Each entry starts the desktop program with its own switch.
    std::wstring folder = selection[0].substr(0, selection[0].find_last_of(L'\\'));
    for (UINT i = 0; i < entries.size(); ++i) {
      CMINVOKECOMMANDINFO invoke{sizeof invoke};
      // An offset travels in the low word of the pointer with the rest zero, which is how it
      // differs from a verb string. It counts from 0, although the first menu id is 1.
      invoke.lpVerb = MAKEINTRESOURCEA(i);
      EXPECT_EQ(menu->InvokeCommand(&invoke), S_OK) << Narrow(entries[i].verb);
    }
    // Built from the table's verbs, not from those read back, so a wrong verb on the menu cannot
    // make its own start look right.
    std::vector<std::wstring> expected;
    for (const Entry& entry : c.entries)
      expected.push_back(
          ExpectedSpawn(scenario.recorder.Program(), SwitchOfVerb(entry.verb), selection, folder));
    // Compared as whole lists: an entry that starts the program twice, not at all or out of turn
    // fails here.
    EXPECT_EQ(scenario.Log(), expected);
  }
}

// A classic object initialised with `first`, its menu filled (asserting
// `entries` entries) unless `entries` is 0, then initialised again with
// `second`.
struct Reinitialised {
  ComPtr<IContextMenu> menu;
  // Keeps E_UNEXPECTED when the second call was not reached, a value that neither caller takes for
  // the result it expects.
  HRESULT second = E_UNEXPECTED;  // the second Initialize
};
// Both interfaces belong to one object, so the second Initialize acts on the very menu that is
// returned. When the first steps fail, `menu` stays null and the callers' ASSERT stops the test.
// `second` may be null, which is one of the cases tried.
Reinitialised InitialiseTwice(const Scenario& scenario, const std::vector<std::wstring>& first, int entries,
                              IDataObject* second) {
  Reinitialised result;
  ComPtr<IShellExtInit> init = scenario.MenuObject(first);
  if (!init || FAILED(init->QueryInterface(IID_IContextMenu, result.menu.PutVoid()))) return result;
  if (entries > 0) {
    // This popup is gone after the block; later calls can rest only on what the object itself
    // kept.
    FilledMenu filled;
    EXPECT_EQ(HRESULT_CODE(result.menu->QueryContextMenu(filled.menu, 0, 1, 100, CMF_NORMAL)), entries);
  }
  result.second = init->Initialize(nullptr, second, nullptr);
  return result;
}

// Initialize replaces the selection, and the entries frozen for the old one,
// even when it fails: a menu without a valid selection starts nothing.
TEST(ClassicMenu, FailedInitializeLeavesNothingToStart) {
  struct Case {
    const char* name;
    // A function, so that the data object is made inside the loop, when its case runs.
    std::function<ComPtr<IDataObject>()> data;  // the second selection
    int entries;                                 // QueryContextMenu filled the menu first (0: never ran)
  };
  const std::function<ComPtr<IDataObject>()> noDrop = [] { return TextOnlyData(); };
  const std::function<ComPtr<IDataObject>()> noObject = [] { return ComPtr<IDataObject>(); };
  const std::function<ComPtr<IDataObject>()> emptyList = [] { return FileDrop({}); };
  // Three kinds of unusable second selection, each tried after a filled menu and before any. The 2
  // is what notes.txt yields: qbzQ and qbzL.
  const Case cases[] = {
      {"no CF_HDROP, after the menu was filled", noDrop, 2},
      {"no data object, after the menu was filled", noObject, 2},
      {"an empty drop list, after the menu was filled", emptyList, 2},
      {"no CF_HDROP, before any menu", noDrop, 0},
      {"no data object, before any menu", noObject, 0},
      {"an empty drop list, before any menu", emptyList, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario scenario;
    scenario.UseHookLog();
    // The object from c.data() is a temporary that lives to the end of this statement, long enough
    // for the second Initialize.
    Reinitialised twice =
        InitialiseTwice(scenario, {scenario.folder.MakeFile(L"notes.txt")}, c.entries, c.data().Get());
    ASSERT_TRUE(twice.menu);
    EXPECT_EQ(twice.second, E_INVALIDARG);
    CMINVOKECOMMANDINFO invoke{sizeof invoke};
    // Offset 0 and the verb qbzQ both meant the first entry of notes.txt. Both routes are tried,
    // as either could still reach the old selection.
    invoke.lpVerb = MAKEINTRESOURCEA(0);
    EXPECT_EQ(twice.menu->InvokeCommand(&invoke), E_INVALIDARG);
    invoke.lpVerb = "qbzQ";
    EXPECT_EQ(twice.menu->InvokeCommand(&invoke), E_INVALIDARG);
    // Validation writes no text and so needs no buffer; S_FALSE means that there is no such entry.
    EXPECT_EQ(twice.menu->GetCommandString(0, GCS_VALIDATEW, nullptr, nullptr, 0), S_FALSE);
    FilledMenu again;
    // S_OK carries the code 0, which reports no entries rather than an error.
    EXPECT_EQ(twice.menu->QueryContextMenu(again.menu, 0, 1, 100, CMF_NORMAL), S_OK);
    EXPECT_EQ(GetMenuItemCount(again.menu), 0);
    EXPECT_TRUE(scenario.Log().empty());
  }

  // A second selection that holds runs its own entries, not those frozen
  // for the first.
  Scenario scenario;
  scenario.UseHookLog();
  std::wstring notes = scenario.folder.MakeFile(L"notes.txt");
  // The archive freezes three extract entries, then notes.txt takes over. Offset 0 was qbzE before
  // and must now be qbzQ, so the log has to show --zip-here with notes.txt.
  Reinitialised twice = InitialiseTwice(scenario, {scenario.folder.MakeFile(L"a.zip")}, 3, FileDrop({notes}).Get());
  ASSERT_TRUE(twice.menu);
  ASSERT_EQ(twice.second, S_OK);
  CMINVOKECOMMANDINFO invoke{sizeof invoke};
  invoke.lpVerb = MAKEINTRESOURCEA(0);
  EXPECT_EQ(twice.menu->InvokeCommand(&invoke), S_OK);
  EXPECT_EQ(scenario.Log(), (std::vector<std::wstring>{ExpectedSpawn(scenario.recorder.Program(), L"--zip-here",
                                                                      {notes}, scenario.folder.Path())}));
}

// The id range includes both ends: 100 to 101 holds two of the three entries that a.zip gets. The
// third must then be missing from the menu and also refused by InvokeCommand and GetCommandString.
TEST(ClassicMenu, QueryContextMenuStaysWithinTheGivenIds) {
  Scenario scenario;
  std::wstring archive = scenario.folder.MakeFile(L"a.zip");
  ComPtr<IContextMenu> menu = scenario.ContextMenu({archive});
  ASSERT_TRUE(menu);

  // Three entries, room for two; Explorer's own entry stays below ours.
  FilledMenu filled;
  AppendMenuW(filled.menu, MF_STRING, 7, L"Explorer's own");
  EXPECT_EQ(menu->QueryContextMenu(filled.menu, 1, 100, 101, CMF_NORMAL), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 2));
  std::vector<MenuEntry> items = MenuEntries(filled.menu);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].id, 100u);
  EXPECT_EQ(Narrow(items[0].text), "a 폴더에 풀기(&E)");
  EXPECT_EQ(items[1].id, 101u);
  EXPECT_EQ(Narrow(items[1].text), "여기에 풀기(&X)");
  EXPECT_TRUE(items[2].separator);
  EXPECT_EQ(items[3].id, 7u);
  CMINVOKECOMMANDINFO invoke{sizeof invoke};
  // 7 is the menu id of Explorer's entry; read as an offset it lies past the two that were
  // inserted.
  invoke.lpVerb = MAKEINTRESOURCEA(7);
  EXPECT_EQ(menu->InvokeCommand(&invoke), E_INVALIDARG);
  invoke.lpVerb = MAKEINTRESOURCEA(2);
  EXPECT_EQ(menu->InvokeCommand(&invoke), E_INVALIDARG) << "the third entry was not inserted";
  EXPECT_EQ(menu->GetCommandString(2, GCS_VALIDATEW, nullptr, nullptr, 0), S_FALSE);

  // Default-only menus get nothing, and every offset is invalid afterwards.
  FilledMenu defaultOnly;
  // The same object is filled again, and this call replaces what the first one froze: offset 0 was
  // valid until here and is refused below.
  EXPECT_EQ(menu->QueryContextMenu(defaultOnly.menu, 0, 1, 100, CMF_DEFAULTONLY), S_OK);
  EXPECT_EQ(GetMenuItemCount(defaultOnly.menu), 0);
  invoke.lpVerb = MAKEINTRESOURCEA(0);
  EXPECT_EQ(menu->InvokeCommand(&invoke), E_INVALIDARG);
  EXPECT_EQ(menu->GetCommandString(0, GCS_VALIDATEA, nullptr, nullptr, 0), S_FALSE);
}

// Makes five calls on one menu and checks the log once at the end. Four of them start the program;
// the refused one must leave no line.
TEST(ClassicMenu, InvokeCommandByWideVerbNarrowVerbAndOffset) {
  Scenario scenario;
  scenario.UseHookLog();
  std::wstring archive = scenario.folder.MakeFile(L"a.zip");
  ComPtr<IContextMenu> menu = scenario.ContextMenu({archive});
  ASSERT_TRUE(menu);
  FilledMenu filled;
  ASSERT_EQ(menu->QueryContextMenu(filled.menu, 0, 1, 100, CMF_NORMAL), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 3));

  CMINVOKECOMMANDINFOEX wide{};
  wide.cbSize = sizeof wide;
  // The mask says that lpVerbW counts, and cbSize that the longer structure was passed; both are
  // needed for the wide verb to be considered.
  wide.fMask = CMIC_MASK_UNICODE;
  wide.lpVerb = "qbzB";  // the wide verb wins
  // In upper case, to show that verbs match without case. The two verbs name different entries, so
  // --extract-here in the log proves that this one was used and not qbzB, which would log
  // --extract-dialog.
  wide.lpVerbW = L"QBZX";
  EXPECT_EQ(menu->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&wide)), S_OK);
  CMINVOKECOMMANDINFO narrow{sizeof narrow};
  narrow.lpVerb = "qBzE";
  EXPECT_EQ(menu->InvokeCommand(&narrow), S_OK);
  // Offset 2 is the third entry, qbzB, which logs --extract-dialog.
  narrow.lpVerb = MAKEINTRESOURCEA(2);
  EXPECT_EQ(menu->InvokeCommand(&narrow), S_OK);
  // A unicode request with an offset for its wide verb falls back to the narrow one.
  wide.lpVerbW = reinterpret_cast<LPCWSTR>(MAKEINTRESOURCEW(1));
  wide.lpVerb = MAKEINTRESOURCEA(1);
  EXPECT_EQ(menu->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&wide)), S_OK);
  // A real string this time, so the valid offset 1 still in lpVerb must not serve as a fallback.
  wide.lpVerbW = L"qbzQ";  // not on this menu
  EXPECT_EQ(menu->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&wide)), E_INVALIDARG);

  const std::wstring& program = scenario.recorder.Program();
  const std::wstring& folder = scenario.folder.Path();
  EXPECT_EQ(scenario.Log(), (std::vector<std::wstring>{
                                ExpectedSpawn(program, L"--extract-here", {archive}, folder),
                                ExpectedSpawn(program, L"--extract-to", {archive}, folder),
                                ExpectedSpawn(program, L"--extract-dialog", {archive}, folder),
                                ExpectedSpawn(program, L"--extract-here", {archive}, folder),
                            }));
}

// Each row asks for one string and checks both the result and the buffer. The buffer starts as
// "untouched", which tells an answer that was cut to nothing from a call that wrote nothing.
// Offsets 0 to 2 exist; 3 is the first one past the end.
TEST(ClassicMenu, GetCommandStringTable) {
  Scenario scenario;
  std::wstring archive = scenario.folder.MakeFile(L"a.zip");
  ComPtr<IContextMenu> menu = scenario.ContextMenu({archive});
  ASSERT_TRUE(menu);
  FilledMenu filled;
  ASSERT_EQ(menu->QueryContextMenu(filled.menu, 0, 1, 100, CMF_NORMAL), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 3));

  struct Case {
    UINT_PTR offset;
    UINT type;
    // Counted in characters with the terminating null: "qbzX" needs 5, and 3 leaves room for "qb".
    UINT length;
    HRESULT result;
    std::string text;  // what the buffer holds afterwards (UTF-8)
  };
  // Verbs and help texts differ when they are cut. A shortened verb would name no entry, so it is
  // E_FAIL even though the part that fits is written; a shortened help text is still of use and
  // stays S_OK, as "Quo" for length 4 shows.
  const Case cases[] = {
      {1, GCS_VERBW, 16, S_OK, "qbzX"},
      {1, GCS_VERBA, 16, S_OK, "qbzX"},
      {1, GCS_VERBW, 5, S_OK, "qbzX"},
      {1, GCS_VERBW, 3, E_FAIL, "qb"},
      {1, GCS_VERBA, 1, E_FAIL, ""},
      {1, GCS_VERBW, 0, E_FAIL, "untouched"},
      {0, GCS_HELPTEXTW, 64, S_OK, "Quorbit Zip"},
      {0, GCS_HELPTEXTA, 64, S_OK, "Quorbit Zip"},
      {0, GCS_HELPTEXTW, 4, S_OK, "Quo"},
      {2, GCS_VALIDATEW, 0, S_OK, "untouched"},
      {3, GCS_VALIDATEA, 0, S_FALSE, "untouched"},
      {3, GCS_VERBW, 16, E_INVALIDARG, "untouched"},
      {3, GCS_HELPTEXTA, 16, E_INVALIDARG, "untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " type " << c.type << " length " << c.length);
    union {
      char narrow[64];
      wchar_t wide[32];
    } buffer;
    // Decides which member of the union is filled and read back. GetCommandString takes a char
    // pointer for UTF-16 text too, so buffer.narrow is passed in both cases. The validate types
    // write nothing and go with the narrow member.
    const bool wideType = c.type == GCS_VERBW || c.type == GCS_HELPTEXTW;
    if (wideType)
      std::wcscpy(buffer.wide, L"untouched");
    else
      std::strcpy(buffer.narrow, "untouched");
    EXPECT_EQ(menu->GetCommandString(c.offset, c.type, nullptr, buffer.narrow, c.length), c.result);
    EXPECT_EQ(wideType ? Narrow(buffer.wide) : std::string(buffer.narrow), c.text);
  }
}

// Compares bitmap handles, not pictures: one handle for both entries and for a second menu, then
// another once the program has changed.
TEST(ClassicMenu, EntriesCarryTheProgramIcon) {
  Scenario scenario;
  // A program that has an icon of its own.
  wchar_t windows[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  std::wstring notepad = std::wstring(windows) + L"\\notepad.exe";
  // Stops here when the program is missing, since the icon checks below would then fail for an
  // unrelated reason.
  ASSERT_NE(GetFileAttributesW(notepad.c_str()), INVALID_FILE_ATTRIBUTES);
  scenario.exePath.SetUser(notepad);
  std::wstring file = scenario.folder.MakeFile(L"a.txt");
  ComPtr<IContextMenu> menu = scenario.ContextMenu({file});
  ASSERT_TRUE(menu);
  FilledMenu first, second;
  ASSERT_EQ(menu->QueryContextMenu(first.menu, 0, 1, 100, CMF_NORMAL), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 2));
  ASSERT_EQ(menu->QueryContextMenu(second.menu, 0, 1, 100, CMF_NORMAL), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 2));
  std::vector<MenuEntry> items = MenuEntries(first.menu);
  // Three items for two entries, because the separator counts as well.
  ASSERT_EQ(items.size(), 3u);
  HBITMAP bitmap = items[0].bitmap;
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(items[1].bitmap, bitmap);
  EXPECT_EQ(MenuEntries(second.menu)[0].bitmap, bitmap) << "one cached bitmap for every menu";
  BITMAP info{};
  // GetObjectW returns the number of bytes stored, so the full size shows that the handle is a
  // bitmap and that `info` is filled.
  ASSERT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(info.bmHeight, GetSystemMetrics(SM_CYSMICON));
  // 32 bits a pixel leave room for the alpha channel with which a menu draws transparent edges.
  EXPECT_EQ(info.bmBitsPixel, 32);

  // A program without an icon: the library's own picture.
  scenario.exePath.SetUser(scenario.recorder.Program());
  FilledMenu third;
  // The same menu object is asked again without a new Initialize, so the change of program has to
  // be noticed while the menu is being filled.
  ASSERT_EQ(menu->QueryContextMenu(third.menu, 0, 1, 100, CMF_NORMAL), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 2));
  HBITMAP own = MenuEntries(third.menu)[0].bitmap;
  EXPECT_NE(own, nullptr);
  EXPECT_NE(own, bitmap) << "a new program means a new bitmap";
}

}  // namespace
}  // namespace shelltest
