// The selection as the classic menu's Initialize and the drop target read
// it from a data object's CF_HDROP: every name of a large selection in
// order (through the selection log), ANSI lists, names of length 0 left
// out, and malformed blocks refused by both without a read past their end.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "catalogue/translator.h"
#include "desktop/tests/drop_blocks.h"
#include "shellext/tests/com_client.h"

namespace shelltest {
namespace {

using namespace qbzip::testing;

const wchar_t kTooManyItems[] =
    L"고르신 항목이 너무 많아 한 창에 담을 수 없습니다. 위 폴더째 고르시거나, 몇 번에 나누어 골라 주십시오.";

// The first difference only: a list of 100,000 names is not printed whole.
void ExpectSameNames(const std::vector<std::wstring>& read, const std::vector<std::wstring>& expected) {
  EXPECT_EQ(read.size(), expected.size());
  for (std::size_t k = 0; k < read.size() && k < expected.size(); ++k) {
    if (read[k] != expected[k]) {
      ADD_FAILURE() << "name " << k << " read as " << Narrow(read[k]) << ", not " << Narrow(expected[k]);
      return;
    }
  }
}

std::vector<std::wstring> Verbs(IContextMenu* menu, UINT count) {
  std::vector<std::wstring> verbs;
  for (UINT i = 0; i < count; ++i) {
    wchar_t verb[16] = {};
    EXPECT_EQ(menu->GetCommandString(i, GCS_VERBW, nullptr, reinterpret_cast<char*>(verb), 16), S_OK);
    verbs.push_back(verb);
  }
  return verbs;
}

// Initialize with the data object; the verbs the menu then offers (none
// when Initialize failed).
struct Initialised {
  HRESULT result = E_UNEXPECTED;
  std::vector<std::wstring> verbs;
  ComPtr<IContextMenu> menu;
};
Initialised InitialiseWith(IDataObject* data) {
  Initialised outcome;
  ComPtr<IShellExtInit> init = ShellExtension::Get().Create<IShellExtInit>(kClassicClass, IID_IShellExtInit);
  if (!init) return outcome;
  outcome.result = init->Initialize(nullptr, data, nullptr);
  EXPECT_EQ(init->QueryInterface(IID_IContextMenu, outcome.menu.PutVoid()), S_OK);
  HMENU menu = CreatePopupMenu();
  HRESULT filled = outcome.menu->QueryContextMenu(menu, 0, 1, 100, CMF_NORMAL);
  DestroyMenu(menu);
  outcome.verbs = Verbs(outcome.menu.Get(), static_cast<UINT>(HRESULT_CODE(filled)));
  return outcome;
}

// Explorer hands over selections of this size; both readers give back
// every name, and the selection is refused only later, as too long for
// one command line.
TEST(Selection, LargeSelectionsAreReadWholeByInitializeAndDrop) {
  Scenario scenario;
  scenario.UseHookLog();
  scenario.UseSelectionLog();
  const std::vector<std::wstring> names = ManyDropNames(scenario.folder.Path(), 100000);

  Initialised menu = InitialiseWith(FileDrop(names).Get());
  EXPECT_EQ(menu.result, S_OK);
  EXPECT_EQ(menu.verbs, (std::vector<std::wstring>{L"qbzQ", L"qbzU", L"qbzL"}));
  std::vector<std::vector<std::wstring>> selections = scenario.Selections();
  ASSERT_EQ(selections.size(), 1u);
  ExpectSameNames(selections[0], names);

  DropOutcome dropped = DropOn(FileDrop(names).Get());
  EXPECT_EQ(dropped.entered, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(dropped.dropped, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(dropped.result, S_OK);
  selections = scenario.Selections();
  ASSERT_EQ(selections.size(), 2u);
  ExpectSameNames(selections[1], names);
  EXPECT_EQ(scenario.Log(), (std::vector<std::wstring>{std::wstring(L"MSG\t") + Translate(kTooManyItems)}));
}

// ASCII paths as ANSI names (the same bytes in every code page).
std::vector<std::string> AsciiNames(const std::vector<std::wstring>& paths) {
  std::vector<std::string> names;
  for (const std::wstring& path : paths) names.emplace_back(path.begin(), path.end());
  return names;
}

TEST(Selection, AnsiListsAndNamesOfLengthZero) {
  struct Case {
    const char* what;
    std::function<DropBytes(const std::vector<std::wstring>&)> block;
  };
  const Case cases[] = {
      {"ANSI names",
       [](const std::vector<std::wstring>& paths) { return AnsiDropBlock(DropListOf(AsciiNames(paths))); }},
      {"wide names after one of length 0",
       [](const std::vector<std::wstring>& paths) {
         return WideDropBlock(std::wstring(1, L'\0') + DropListOf(paths));
       }},
      {"ANSI names after one of length 0",
       [](const std::vector<std::wstring>& paths) {
         return AnsiDropBlock(std::string(1, '\0') + DropListOf(AsciiNames(paths)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario scenario;
    for (wchar_t unit : scenario.folder.Path()) ASSERT_LT(unit, 0x80) << "an ASCII folder for the ANSI names";
    scenario.UseHookLog();
    scenario.UseSelectionLog();
    const std::vector<std::wstring> archives{scenario.folder.MakeFile(L"one.zip"),
                                             scenario.folder.MakeFile(L"two.tar.gz")};
    const DropBytes block = c.block(archives);

    Initialised menu = InitialiseWith(RawDrop(block).Get());
    EXPECT_EQ(menu.result, S_OK);
    EXPECT_EQ(menu.verbs, (std::vector<std::wstring>{L"qbzE", L"qbzX", L"qbzB"}));
    CMINVOKECOMMANDINFO invoke{sizeof invoke};
    invoke.lpVerb = "qbzX";
    EXPECT_EQ(menu.menu->InvokeCommand(&invoke), S_OK);
    EXPECT_EQ(DropOn(RawDrop(block).Get()).dropped, static_cast<DWORD>(DROPEFFECT_COPY));

    const std::wstring& program = scenario.recorder.Program();
    const std::wstring& folder = scenario.folder.Path();
    EXPECT_EQ(scenario.Log(), (std::vector<std::wstring>{ExpectedSpawn(program, L"--extract-here", archives, folder),
                                                          ExpectedSpawn(program, nullptr, {archives[0]}, folder),
                                                          ExpectedSpawn(program, nullptr, {archives[1]}, folder)}));
    EXPECT_EQ(scenario.Selections(), (std::vector<std::vector<std::wstring>>{archives, archives}));
  }
}

// Blocks that would lead a reader past their end, and lists that hold no
// name: Initialize refuses them, the drop target opens nothing, and no
// selection is read.
TEST(Selection, MalformedBlocksAreRefusedByInitializeAndDrop) {
  Scenario scenario;
  const std::wstring archive = scenario.folder.MakeFile(L"a.zip");
  const std::wstring list = DropListOf<std::wstring>({archive});
  DropBytes namesPastEnd = WideDropBlock(list);
  PutLittle32(namesPastEnd, 0, 0xFFFFFFF0);
  DropBytes namesInHeader = WideDropBlock(list);
  PutLittle32(namesInHeader, 0, 8);
  DropBytes halfTerminator = WideDropBlock(archive + L'\0');
  halfTerminator.push_back(0);
  const std::pair<const char*, DropBytes> cases[] = {
      {"shorter than the header", DropBytes(19, 0)},
      {"the header alone", DropHeader(20, true)},
      {"names past the end", namesPastEnd},
      {"names inside the header", namesInHeader},
      {"one terminator only", WideDropBlock(archive + L'\0')},
      {"no terminator", WideDropBlock(archive)},
      {"second terminator cut to one byte", halfTerminator},
      {"ANSI, one terminator only", AnsiDropBlock(AsciiNames({archive})[0] + '\0')},
      {"an empty list", WideDropBlock(DropListOf<std::wstring>({}))},
      {"a name of length 0 alone", WideDropBlock(std::wstring(3, L'\0'))},
  };
  for (const auto& [what, block] : cases) {
    SCOPED_TRACE(what);
    scenario.UseHookLog();
    scenario.UseSelectionLog();
    Initialised menu = InitialiseWith(RawDrop(block).Get());
    EXPECT_EQ(menu.result, E_INVALIDARG);
    EXPECT_TRUE(menu.verbs.empty());
    DropOutcome dropped = DropOn(RawDrop(block).Get());
    EXPECT_EQ(dropped.entered, static_cast<DWORD>(DROPEFFECT_COPY)) << "the data object does offer CF_HDROP";
    EXPECT_EQ(dropped.dropped, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(dropped.result, S_OK);
    EXPECT_TRUE(scenario.Log().empty());
    // A list that holds no name is read and found empty; a malformed one is not read at all.
    for (const std::vector<std::wstring>& selection : scenario.Selections()) EXPECT_TRUE(selection.empty());
  }
}

}  // namespace
}  // namespace shelltest
