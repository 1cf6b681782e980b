// The Windows 11 command over shell item arrays of real files: root mode,
// flags, state and titles per selection, the seven children and their
// enumerator, the 2-second selection snapshot, virtual items, and starting
// the desktop program through Explorer's desktop window.
#include <gtest/gtest.h>

#include <functional>

#include "shellext/tests/com_client.h"

namespace shelltest {
namespace {

ComPtr<IExplorerCommand> NewRoot() {
  return ShellExtension::Get().Create<IExplorerCommand>(kWin11Class, IID_IExplorerCommand);
}

// Returns an empty string when GetTitle hands back nothing, so callers can compare without a null
// check; CoTaskMemFree accepts null, so a failed call needs no branch of its own.
std::wstring TitleOf(IExplorerCommand* command, IShellItemArray* items, HRESULT* result = nullptr) {
  LPWSTR title = nullptr;
  HRESULT hr = command->GetTitle(items, &title);
  if (result != nullptr) *result = hr;
  std::wstring text = title != nullptr ? title : L"";
  CoTaskMemFree(title);
  return text;
}

// The states of the children an enumerator hands out ("E" enabled, "H" hidden).
std::string ChildStates(IEnumExplorerCommand* children, IShellItemArray* items, std::vector<std::wstring>* titles) {
  // One slot more than there are rows: Next hands out up to seven, stops at the end and leaves the
  // enumerator there, so a second reading needs Reset first.
  IExplorerCommand* rows[8] = {};
  ULONG fetched = 0;
  children->Next(8, rows, &fetched);
  std::string states;
  for (ULONG i = 0; i < fetched; ++i) {
    // Preset to a value no row should report, so a GetState that writes nothing shows up as "?".
    EXPCMDSTATE state = ECS_DISABLED;
    EXPECT_EQ(rows[i]->GetState(items, TRUE, &state), S_OK);
    states += state == ECS_ENABLED ? "E" : state == ECS_HIDDEN ? "H" : "?";
    EXPCMDFLAGS flags = ECF_HASSUBCOMMANDS;
    EXPECT_EQ(rows[i]->GetFlags(&flags), S_OK);
    EXPECT_EQ(flags, ECF_DEFAULT);
    // Hidden rows push an empty title, which keeps the index in titles equal to the row's place
    // and avoids asking GetTitle of a row that would fail.
    if (titles != nullptr) titles->push_back(state == ECS_ENABLED ? TitleOf(rows[i], items) : L"");
    rows[i]->Release();
  }
  return states;
}

// Runs each selection through the root and then through its rows, in an order of calls that
// matters: GetState comes first and may read content, and the later name-only calls reuse the
// snapshot it leaves.
TEST(Win11Command, ModeStateAndTitlesForEachSelection) {
  struct Case {
    const char* name;
    std::function<std::vector<std::wstring>(const TempFolder&)> select;
    std::wstring rootTitle;
    bool submenu;
    std::string rows;                 // row 0 to 6: "E" enabled, "H" hidden
    std::vector<std::wstring> titles;  // of the enabled rows, in row order
  };
  const Case cases[] = {
      {"one text file",
       [](const TempFolder& f) { return std::vector<std::wstring>{f.MakeFile(L"report.txt")}; },
       L"\"report.zip\"으로 압축하기", false, "HHHHEHH", {L"\"report.zip\"으로 압축하기"}},
      {"two archives",
       [](const TempFolder& f) { return std::vector<std::wstring>{f.MakeFile(L"a.zip"), f.MakeFile(L"b.tar.xz")}; },
       L"Quorbit Zip", true, "HEEEHHH",
       {L"각각 파일명 폴더에 풀기", L"여기에 풀기", L"Quorbit Zip으로 압축 풀기"}},
      {"disk image of unknown content",
       [](const TempFolder& f) { return std::vector<std::wstring>{f.MakeFile(L"disk.img")}; }, L"Quorbit Zip",
       true, "EHHHEHH", {L"가상 드라이브에 마운트", L"\"disk.zip\"으로 압축하기"}},
      {"ZIP content without extension",
       [](const TempFolder& f) { return std::vector<std::wstring>{f.MakeFile(L"download", EmptyZipBytes())}; },
       L"Quorbit Zip", true, "HHHHEEE",
       {L"\"download.zip\"으로 압축하기", L"download (2) 폴더에 풀기", L"Quorbit Zip으로 압축 풀기"}},
      {"a folder and a file",
       [](const TempFolder& f) {
         // Both selected items lie in 모음, and with more than one item the expected archive name
         // comes from that shared parent folder, not from either item.
         f.MakeFolder(L"모음");
         return std::vector<std::wstring>{f.MakeFolder(L"모음\\사진"), f.MakeFile(L"모음\\R&D notes.txt")};
       },
       L"\"모음.zip\"으로 압축하기", false, "HHHHEHH", {L"\"모음.zip\"으로 압축하기"}},
      {"a name that needs shortening",
       [](const TempFolder& f) {
         // The expected title cuts the long name after 상반기 and keeps the "&" of "R&D" as text
         // instead of dropping it as an accelerator mark.
         return std::vector<std::wstring>{f.MakeFile(L"R&D 2026년 상반기 결산 보고서 최종.txt")};
       },
       L"\"R&D 2026년 상반기\u2026.zip\"으로 압축하기", false, "HHHHEHH",
       {L"\"R&D 2026년 상반기\u2026.zip\"으로 압축하기"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario scenario;
    ComPtr<IShellItemArray> items = ShellItems(c.select(scenario.folder));
    ASSERT_TRUE(items);
    ComPtr<IExplorerCommand> root = NewRoot();
    ASSERT_TRUE(root);
    EXPCMDSTATE state = ECS_HIDDEN;
    // TRUE lets the root read file content. For "download", which has no extension, this is what
    // reveals the ZIP and gives mode 1; a name-only call made first would have had only the name
    // to go by.
    EXPECT_EQ(root->GetState(items.Get(), TRUE, &state), S_OK);
    EXPECT_EQ(state, ECS_ENABLED);
    EXPECT_EQ(Narrow(TitleOf(root.Get(), items.Get())), Narrow(c.rootTitle));
    EXPCMDFLAGS flags = ECF_DEFAULT;
    EXPECT_EQ(root->GetFlags(&flags), S_OK);
    EXPECT_EQ(flags, c.submenu ? ECF_HASSUBCOMMANDS : ECF_DEFAULT);
    GUID name{};
    EXPECT_EQ(root->GetCanonicalName(&name), S_OK);
    EXPECT_TRUE(IsEqualGUID(name, kWin11Class));

    ComPtr<IEnumExplorerCommand> children;
    if (!c.submenu) {
      EXPECT_EQ(root->EnumSubCommands(children.Put()), E_NOTIMPL);
      EXPECT_FALSE(children);
    }
    // The rows themselves, from an enumerator of a root still in submenu mode.
    ComPtr<IExplorerCommand> fresh = NewRoot();
    ASSERT_EQ(fresh->EnumSubCommands(children.Put()), S_OK);
    std::vector<std::wstring> titles;
    EXPECT_EQ(ChildStates(children.Get(), items.Get(), &titles), c.rows);
    std::vector<std::wstring> enabledTitles;
    for (const std::wstring& title : titles)
      if (!title.empty()) enabledTitles.push_back(title);
    EXPECT_EQ(enabledTitles, c.titles);

    // A root that has not computed its mode yet takes the cached selection's.
    EXPECT_EQ(fresh->GetFlags(&flags), S_OK);
    EXPECT_EQ(flags, c.submenu ? ECF_HASSUBCOMMANDS : ECF_DEFAULT);
  }
}

TEST(Win11Command, WithoutTheProgramTheCommandIsHidden) {
  Scenario scenario;
  // With no program path to find, ComputeRootMode stays at 0 without looking at the selection,
  // which explains the hidden state, the plain product title and the refused Invoke below.
  scenario.exePath.ClearUser();
  ComPtr<IShellItemArray> items = ShellItems({scenario.folder.MakeFile(L"report.txt")});
  ComPtr<IExplorerCommand> root = NewRoot();
  EXPCMDSTATE state = ECS_ENABLED;
  EXPECT_EQ(root->GetState(items.Get(), TRUE, &state), S_OK);
  EXPECT_EQ(state, ECS_HIDDEN);
  EXPECT_EQ(Narrow(TitleOf(root.Get(), items.Get())), "Quorbit Zip");
  EXPECT_EQ(root->Invoke(items.Get(), nullptr), E_NOTIMPL);

  // A child invoked anyway warns.
  scenario.UseHookLog();
  ComPtr<IEnumExplorerCommand> children;
  ASSERT_EQ(root->EnumSubCommands(children.Put()), S_OK);
  // Row 4 is the compress row. Enumeration works because mode 0, unlike 2, does not refuse it, and
  // the row still applies since its own checks do not involve the program.
  ASSERT_EQ(children->Skip(4), S_OK);
  IExplorerCommand* compress = nullptr;
  ASSERT_EQ(children->Next(1, &compress, nullptr), S_OK);
  // The row gets as far as ExecuteVerb, which shows the message and returns E_FAIL before any
  // command line is built.
  EXPECT_EQ(compress->Invoke(items.Get(), nullptr), E_FAIL);
  compress->Release();
  EXPECT_EQ(scenario.Log(), (std::vector<std::wstring>{
                                L"MSG\tQuorbit Zip 실행 파일 경로를 찾을 수 없습니다. Quorbit Zip을 한 번 실행해 주세요."}));
}

TEST(Win11Command, VirtualItemsHideTheCommand) {
  Scenario scenario;
  const std::wstring computer = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
  // One virtual item is enough: the second selection also holds a real file, and still the
  // selection as a whole yields no usable paths.
  for (const auto& names : {std::vector<std::wstring>{computer},
                            std::vector<std::wstring>{scenario.folder.MakeFile(L"a.txt"), computer}}) {
    ComPtr<IShellItemArray> items = ShellItems(names);
    ASSERT_TRUE(items);
    ComPtr<IExplorerCommand> root = NewRoot();
    EXPCMDSTATE state = ECS_ENABLED;
    EXPECT_EQ(root->GetState(items.Get(), TRUE, &state), S_OK);
    EXPECT_EQ(state, ECS_HIDDEN);
    ComPtr<IEnumExplorerCommand> children;
    ASSERT_EQ(root->EnumSubCommands(children.Put()), S_OK);
    EXPECT_EQ(ChildStates(children.Get(), items.Get(), nullptr), "HHHHHHH");
    // ChildStates ran to the end, so without Reset the Next below would hand out nothing and leave
    // `first` null.
    children->Reset();
    IExplorerCommand* first = nullptr;
    ASSERT_EQ(children->Next(1, &first, nullptr), S_OK);
    EXPECT_EQ(first->Invoke(items.Get(), nullptr), E_INVALIDARG);
    first->Release();
  }
}

TEST(Win11Command, SelectionSnapshotLivesTwoSeconds) {
  Scenario scenario;
  const std::uint64_t built = 9000000;  // the held clock when the snapshot is made
  scenario.HoldClock(built);
  ComPtr<IShellItemArray> items = ShellItems({scenario.folder.MakeFile(L"notes.txt")});
  ComPtr<IExplorerCommand> root = NewRoot();
  EXPECT_EQ(Narrow(TitleOf(root.Get(), items.Get())), "\"notes.zip\"으로 압축하기");
  // Creating this file makes the next computed name "notes (2).zip", so the title tells a reused
  // snapshot from a rebuilt one. The selection's paths do not change.
  scenario.folder.MakeFile(L"notes.zip");
  scenario.HoldClock(built + 1999);
  EXPECT_EQ(Narrow(TitleOf(root.Get(), items.Get())), "\"notes.zip\"으로 압축하기")
      << "the snapshot of the same selection is reused";
  // An age of 1999 is below the limit of 2000 and reuses the snapshot; 2000 is not, so the names
  // are computed again and the existing notes.zip is noticed.
  scenario.HoldClock(built + 2000);
  EXPECT_EQ(Narrow(TitleOf(root.Get(), items.Get())), "\"notes (2).zip\"으로 압축하기");
}

TEST(Win11Command, EnumeratorPositionStaysWithinTheRows) {
  Scenario scenario;
  ComPtr<IShellItemArray> items =
      ShellItems({scenario.folder.MakeFile(L"a.zip"), scenario.folder.MakeFile(L"b.zip")});
  const std::string allRows = "HEEEHHH";
  struct Case {
    std::vector<ULONG> skips;
    std::vector<HRESULT> results;
    std::size_t next;  // first row Next hands out afterwards (7: none)
  };
  // In the sixth case 3 + 0xFFFFFFFF would wrap to 2 in 32 bits; Skip compares the count with the
  // 4 rows left instead, answers S_FALSE and stops at 7.
  const Case cases[] = {
      {{0}, {S_OK}, 0},
      {{3}, {S_OK}, 3},
      {{7}, {S_OK}, 7},
      {{8}, {S_FALSE}, 7},
      {{0xFFFFFFFF}, {S_FALSE}, 7},
      {{3, 0xFFFFFFFF}, {S_OK, S_FALSE}, 7},
      {{6, 1}, {S_OK, S_OK}, 7},
      {{0x7FFFFFFF, 0x7FFFFFFF, 2}, {S_FALSE, S_FALSE, S_FALSE}, 7},
  };
  for (const Case& c : cases) {
    ComPtr<IExplorerCommand> root = NewRoot();
    ComPtr<IEnumExplorerCommand> children;
    ASSERT_EQ(root->EnumSubCommands(children.Put()), S_OK);
    for (std::size_t i = 0; i < c.skips.size(); ++i) EXPECT_EQ(children->Skip(c.skips[i]), c.results[i]) << i;
    // ChildStates reads from the current position, so its string is the tail of allRows. At 7,
    // substr on a seven-character string is valid and gives an empty one.
    EXPECT_EQ(ChildStates(children.Get(), items.Get(), nullptr), allRows.substr(c.next));
    IExplorerCommand* none = nullptr;
    ULONG fetched = 9;
    EXPECT_EQ(children->Next(1, &none, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(children->Reset(), S_OK);
    EXPECT_EQ(ChildStates(children.Get(), items.Get(), nullptr), allRows);
  }
}

TEST(Win11Command, NextAlwaysSaysHowManyItHandedOut) {
  struct Case {
    ULONG count;
    bool array;
    HRESULT result;
    ULONG fetched;
  };
  const Case cases[] = {
      {0, false, S_OK, 0},
      {0, true, S_OK, 0},
      {2, false, E_POINTER, 0},
      {2, true, S_OK, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << (c.array ? " with" : " without") << " an array");
    ComPtr<IExplorerCommand> root = NewRoot();
    ComPtr<IEnumExplorerCommand> children;
    ASSERT_EQ(root->EnumSubCommands(children.Put()), S_OK);
    IExplorerCommand* rows[7] = {};
    ULONG fetched = 9;
    EXPECT_EQ(children->Next(c.count, c.array ? rows : nullptr, &fetched), c.result);
    EXPECT_EQ(fetched, c.fetched);
    // Slots past the rows handed out are still null from the initialisation, so this works for
    // each case, including those where Next was given no array.
    for (IExplorerCommand* row : rows)
      if (row != nullptr) row->Release();
    // The position moved by what was handed out only.
    ULONG rest = 0;
    // After nothing was handed out, seven rows are left and the full request gives S_OK; after
    // two, five are left, so it is S_FALSE with rest 5.
    EXPECT_EQ(children->Next(7, rows, &rest), c.fetched == 0 ? S_OK : S_FALSE);
    EXPECT_EQ(rest, 7 - c.fetched);
    for (ULONG i = 0; i < rest; ++i) rows[i]->Release();
  }
}

TEST(Win11Command, ChildStartsItsEntryWithTheSelection) {
  Scenario scenario;
  scenario.UseHookLog();
  std::vector<std::wstring> archives{scenario.folder.MakeFile(L"a.zip"), scenario.folder.MakeFile(L"b c.7z")};
  ComPtr<IShellItemArray> items = ShellItems(archives);
  ComPtr<IExplorerCommand> root = NewRoot();
  ComPtr<IEnumExplorerCommand> children;
  ASSERT_EQ(root->EnumSubCommands(children.Put()), S_OK);
  IExplorerCommand* rows[7] = {};
  ULONG fetched = 0;
  ASSERT_EQ(children->Next(7, rows, &fetched), S_OK);
  EXPECT_EQ(rows[1]->Invoke(items.Get(), nullptr), S_OK);
  EXPECT_EQ(rows[2]->Invoke(items.Get(), nullptr), S_OK);
  EXPECT_EQ(rows[4]->Invoke(items.Get(), nullptr), E_INVALIDARG) << "compressing does not apply to archives";
  EXPECT_EQ(root->Invoke(items.Get(), nullptr), E_NOTIMPL) << "a submenu root runs nothing itself";
  for (IExplorerCommand* row : rows) row->Release();
  const std::wstring& program = scenario.recorder.Program();
  // The whole log is compared, so the two refused calls are also shown to have started nothing,
  // and the two launches must come in this order.
  EXPECT_EQ(scenario.Log(), (std::vector<std::wstring>{
                                ExpectedSpawn(program, L"--extract-to", archives, scenario.folder.Path()),
                                ExpectedSpawn(program, L"--extract-here", archives, scenario.folder.Path()),
                            }));
}

TEST(Win11Command, InvokeStartsTheProgramThroughTheDesktopWindow) {
  Scenario scenario;
  std::wstring report = scenario.folder.MakeFile(L"report.txt");
  ComPtr<IShellItemArray> items = ShellItems({report});
  ComPtr<IExplorerCommand> root = NewRoot();
  // No hook log is used here, so a program is really started. The root's Invoke computes the mode
  // itself, finds 2 and passes the call to a temporary compress row; no GetState has to come
  // first.
  ASSERT_EQ(root->Invoke(items.Get(), nullptr), S_OK);
  std::vector<LaunchRecord> records = scenario.recorder.WaitForRecords(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].args, (std::vector<std::wstring>{L"--zip-here", report}));
  EXPECT_EQ(Narrow(records[0].folder), Narrow(scenario.folder.Path()));
}

}  // namespace
}  // namespace shelltest
