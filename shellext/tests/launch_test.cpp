// Starting the desktop program: the arguments and working folder it really
// gets (through the recorder), where ExePath is looked for, the drop target
// and its limits (through the test-hook log), and the warnings.
#include <gtest/gtest.h>

#include <functional>

#include "catalogue/translator.h"
#include "shellext/tests/com_client.h"

namespace shelltest {
namespace {

// The tests play the shell's part: they build a selection in a temporary folder, pass it to the
// context menu, the drop target or the Windows 11 command, and compare what was started with what
// was selected. A Scenario supplies the folder, the registry values and the recorder program. By
// default the recorder really runs and its record is read back. After UseHookLog, starts and drop
// warnings are read as log lines instead, so exact text and order can be compared. The hook log
// has to be switched on before the action it should capture.
const wchar_t kMissingProgram[] =
    L"Quorbit Zip 실행 파일 경로를 찾을 수 없습니다. Quorbit Zip을 한 번 실행해 주세요.";
const wchar_t kTooManyItems[] =
    L"고르신 항목이 너무 많아 한 창에 담을 수 없습니다. 위 폴더째 고르시거나, 몇 번에 나누어 골라 주십시오.";

// The object must already have been initialized with a selection. The menu comes from that same
// object and is invoked without QueryContextMenu, so verbs have to work from Initialize alone. A
// failed query is returned as it is, and otherwise the result is that of InvokeCommand.
HRESULT InvokeVerb(IShellExtInit* init, const char* verb) {
  ComPtr<IContextMenu> menu;
  HRESULT hr = init->QueryInterface(IID_IContextMenu, menu.PutVoid());
  if (FAILED(hr)) return hr;
  CMINVOKECOMMANDINFO invoke{sizeof invoke};
  invoke.lpVerb = verb;
  return menu->InvokeCommand(&invoke);
}

TEST(Launch, DesktopProgramGetsItsSwitchPathsAndFolder) {
  struct Case {
    const char* name;
    // A function and not a list, because the paths depend on the temporary folder, which is new
    // for each case.
    std::function<std::vector<std::wstring>(const TempFolder&)> select;
    const char* verb;
    // Null when the program is to be started with paths alone.
    const wchar_t* switchArg;
    std::function<std::wstring(const TempFolder&)> folder;
  };
  const Case cases[] = {
      {"extract here, folder with a space",
       [](const TempFolder& f) {
         // The folder has to exist before a file can be made in it.
         f.MakeFolder(L"my files");
         return std::vector<std::wstring>{f.MakeFile(L"my files\\b.zip")};
       },
       "qbzX", L"--extract-here", [](const TempFolder& f) { return f / L"my files"; }},
      {"compress each, Hangul names",
       [](const TempFolder& f) {
         f.MakeFolder(L"자료 모음");
         return std::vector<std::wstring>{f.MakeFile(L"자료 모음\\보고서 1.txt"), f.MakeFile(L"자료 모음\\사진 ①.png")};
       },
       "qbzU", L"--zip-each", [](const TempFolder& f) { return f / L"자료 모음"; }},
      {"new-archive dialog, no switch",
       [](const TempFolder& f) { return std::vector<std::wstring>{f.MakeFolder(L"photos")}; }, "qbzL", nullptr,
       [](const TempFolder& f) { return f.Path(); }},
      {"extract to a folder, archive name with a space",
       [](const TempFolder& f) { return std::vector<std::wstring>{f.MakeFile(L"old photos.tar.gz")}; }, "qbzE",
       L"--extract-to", [](const TempFolder& f) { return f.Path(); }},
      {"extract dialog, two Hangul archives",
       [](const TempFolder& f) {
         return std::vector<std::wstring>{f.MakeFile(L"사진.zip"), f.MakeFile(L"문서 모음.7z")};
       },
       "qbzB", L"--extract-dialog", [](const TempFolder& f) { return f.Path(); }},
      {"mount a virtual disk",
       [](const TempFolder& f) { return std::vector<std::wstring>{f.MakeFile(L"disk image.vhdx")}; }, "qbzM",
       L"--mount", [](const TempFolder& f) { return f.Path(); }},
      // A drive root ends in a backslash; it and the path after it arrive whole.
      {"drive root first",
       [](const TempFolder& f) {
         // Plainly quoted, this root would end in a backslash and a quote, which the Windows rules
         // read as a literal quote, so the next path would join the same argument. The backslash
         // must be doubled there. The working folder expected is the root itself, as it has no
         // parent.
         return std::vector<std::wstring>{L"Z:\\", f.MakeFile(L"after root.txt")};
       },
       "qbzQ", L"--zip-here", [](const TempFolder&) { return std::wstring(L"Z:\\"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario scenario;
    std::vector<std::wstring> selection = c.select(scenario.folder);
    ComPtr<IShellExtInit> init = scenario.MenuObject(selection);
    ASSERT_EQ(InvokeVerb(init.Get(), c.verb), S_OK);
    // InvokeCommand does not wait for the program to finish, so the test has to wait for its
    // record.
    std::vector<LaunchRecord> records = scenario.recorder.WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    std::vector<std::wstring> expected;
    // The switch comes first, then the paths in the order they were selected.
    if (c.switchArg != nullptr) expected.emplace_back(c.switchArg);
    expected.insert(expected.end(), selection.begin(), selection.end());
    EXPECT_EQ(records[0].args, expected);
    EXPECT_EQ(Narrow(records[0].folder), Narrow(c.folder(scenario.folder)));
    // The recorder leaves the program name out of its arguments, so it is checked here: rfind from
    // position 0 tests for a prefix, the full path in quotes followed by a space.
    EXPECT_EQ(records[0].commandLine.rfind(L"\"" + scenario.recorder.Program() + L"\" ", 0), 0u)
        << Narrow(records[0].commandLine);
  }
}

// A data object or a shell item may hold names no file system has: double
// quotes, which once ended the quoted argument early, and relative names
// that look like the desktop program's switches. Each arrives as exactly one
// full path, through every route.
TEST(Launch, EveryNameArrivesAsOnePathNeverAsASwitch) {
  struct Case {
    const char* name;
    const wchar_t* switchArg;
    // Each route is reduced to one HRESULT, so the loop can treat them alike.
    std::function<HRESULT(const std::vector<std::wstring>&)> start;
  };
  const Case cases[] = {
      {"classic menu", L"--zip-here",
       [](const std::vector<std::wstring>& names) {
         ComPtr<IShellExtInit> init = ShellExtension::Get().Create<IShellExtInit>(kClassicClass, IID_IShellExtInit);
         if (!init) return E_FAIL;
         HRESULT hr = init->Initialize(nullptr, FileDrop(names).Get(), nullptr);
         return FAILED(hr) ? hr : InvokeVerb(init.Get(), "qbzQ");
       }},
      {"drop target", nullptr,
       [](const std::vector<std::wstring>& names) {
         DropOutcome dropped = DropOn(FileDrop(names).Get());
         // A drop reports success through its effect, so copy is taken to mean that the program
         // was started.
         return dropped.dropped == DROPEFFECT_COPY ? S_OK : E_FAIL;
       }},
      {"Windows 11 command", L"--zip-here",
       [](const std::vector<std::wstring>& names) {
         ComPtr<IExplorerCommand> root =
             ShellExtension::Get().Create<IExplorerCommand>(kWin11Class, IID_IExplorerCommand);
         // Invoked on the root itself, without listing its children; this is expected to act as
         // the zip-here verb.
         return root ? root->Invoke(NamedItems(names).Get(), nullptr) : E_FAIL;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario scenario;
    // Put between plain quotes, the first name would close the argument after a and leave --mount
    // standing alone as a switch. In the second a backslash precedes the quote: escaping only the
    // quote would give two backslashes and a quote, which reads as one backslash and the end of
    // the argument. Both characters need escaping.
    const std::vector<std::wstring> names{
        scenario.folder / L"a\" --mount \"b.txt",
        scenario.folder / L"c\\\" --no-ui \"d.txt",
        L"--selftest-i18n=" + scenario.folder.Path(),
        L"--no-ui",
    };
    // Relative names are resolved against the current folder of this process, so --no-ui arrives
    // as a full path ending in it and no longer begins with dashes.
    std::vector<std::wstring> expected{names[0], names[1], FullPathInThisProcess(names[2]),
                                       FullPathInThisProcess(names[3])};
    if (c.switchArg != nullptr) expected.insert(expected.begin(), c.switchArg);
    ASSERT_EQ(c.start(names), S_OK);
    std::vector<LaunchRecord> records = scenario.recorder.WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].args, expected) << Narrow(records[0].commandLine);
  }
}

TEST(Launch, ExePathIsLookedForUnderTheUserThenTheMachine) {
  struct Case {
    const char* name;
    std::function<void(const Scenario&)> set;
    bool found;
  };
  const Case cases[] = {
      {"HKCU only", [](const Scenario& s) { s.exePath.SetUser(s.recorder.Program()); }, true},
      {"HKLM only", [](const Scenario& s) { s.exePath.SetMachine(s.recorder.Program()); }, true},
      {"HKCU names a deleted file, HKLM valid",
       [](const Scenario& s) {
         // A user value naming no existing file must not end the search; the machine value is
         // tried next.
         s.exePath.SetUser(s.folder / L"gone.exe");
         s.exePath.SetMachine(s.recorder.Program());
       },
       true},
      {"HKCU names a folder", [](const Scenario& s) { s.exePath.SetUser(s.folder.Path()); }, false},
      {"REG_EXPAND_SZ is not expanded",
       [](const Scenario& s) {
         // The variable is really defined, so the failure comes from leaving the text unexpanded
         // and not from an unknown name.
         SetEnvironmentVariableW(L"QB_SHELLEXT_TEST_HOME", s.folder.Path().c_str());
         s.exePath.SetUser(L"%QB_SHELLEXT_TEST_HOME%\\Quorbit 테스트\\quorbit-zip.exe", REG_EXPAND_SZ);
       },
       false},
      {"REG_EXPAND_SZ holding a plain path", [](const Scenario& s) { s.exePath.SetUser(s.recorder.Program(), REG_EXPAND_SZ); },
       true},
      {"nowhere", [](const Scenario&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario scenario;
    // Cleared first, so that each row finds only the values it sets itself.
    scenario.exePath.ClearUser();
    c.set(scenario);
    // The Windows 11 command's icon is the program's first icon.
    ComPtr<IExplorerCommand> root = ShellExtension::Get().Create<IExplorerCommand>(kWin11Class, IID_IExplorerCommand);
    ASSERT_TRUE(root);
    LPWSTR icon = nullptr;
    // The icon serves as a probe: it reveals which path was found without starting anything.
    HRESULT hr = root->GetIcon(nullptr, &icon);
    if (c.found) {
      ASSERT_EQ(hr, S_OK);
      EXPECT_EQ(Narrow(icon), Narrow(scenario.recorder.Program() + L",0"));
    } else {
      EXPECT_EQ(hr, E_FAIL);
      EXPECT_EQ(icon, nullptr);
    }
    // In the rows where nothing is found this is null, which CoTaskMemFree accepts.
    CoTaskMemFree(icon);
  }
  // A null value removes the variable, so later tests in this process do not inherit it.
  SetEnvironmentVariableW(L"QB_SHELLEXT_TEST_HOME", nullptr);
}

TEST(Launch, FailedStartIsReportedAsFailure) {
  Scenario scenario;
  // The file exists, so the lookup accepts it and the failure comes from Windows refusing to run
  // it.
  std::wstring broken = scenario.folder.MakeFile(L"quorbit-zip.exe", "this is not a program\n");
  scenario.exePath.SetUser(broken);
  ComPtr<IShellExtInit> init = scenario.MenuObject({scenario.folder.MakeFile(L"a.zip")});
  HRESULT hr = InvokeVerb(init.Get(), "qbzX");
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  // The Windows error has to survive as an HRESULT: ERROR_BAD_EXE_FORMAT, 193, would read
  // 0x800700C1.
  EXPECT_EQ(HRESULT_FACILITY(hr), FACILITY_WIN32) << std::hex << hr;
  EXPECT_TRUE(scenario.recorder.WaitForRecords(1, 500).empty());
}

TEST(Launch, MissingProgramBoxOfTheClassicMenu) {
  Scenario scenario;
  scenario.UseHookLog();  // the classic menu's own box is not a test-log message
  scenario.exePath.ClearUser();
  ComPtr<IShellExtInit> init = scenario.MenuObject({scenario.folder.MakeFile(L"a.zip")});
  // Must exist before the verb is invoked, because a message box blocks the calling thread until
  // it is closed.
  MessageBoxCloser closer;
  EXPECT_EQ(InvokeVerb(init.Get(), "qbzX"), E_FAIL);
  // The box is compared with the translated text, whereas the drop tests compare the log with the
  // Korean constant itself.
  EXPECT_EQ(Narrow(closer.Text()), Narrow(Translate(kMissingProgram)));
  EXPECT_TRUE(scenario.Log().empty());
}

TEST(Launch, TooLongCommandLineWarnsAndStartsNothing) {
  Scenario scenario;
  scenario.UseHookLog();
  std::vector<std::wstring> many;
  // The names alone come to 31670 characters. Quotes, separators and the folder repeated 140 times
  // take the line past the 32767 that CreateProcess allows. The paths are only composed, not
  // created as files.
  for (int i = 0; i < 140; ++i) many.push_back(scenario.folder / (std::wstring(220, L'n') + std::to_wstring(i) + L".txt"));
  ComPtr<IShellExtInit> init = scenario.MenuObject(many);
  // This is Win32 error 206, ERROR_FILENAME_EXCED_RANGE, as an HRESULT.
  EXPECT_EQ(InvokeVerb(init.Get(), "qbzQ"), static_cast<HRESULT>(0x800700CE));
  DropOutcome dropped = DropOn(FileDrop(many).Get());
  EXPECT_EQ(dropped.dropped, static_cast<DWORD>(DROPEFFECT_NONE));
  std::wstring warning = std::wstring(L"MSG\t") + kTooManyItems;
  // One warning from the menu and one from the drop, with no start logged between them.
  EXPECT_EQ(scenario.Log(), (std::vector<std::wstring>{warning, warning}));
}

TEST(DropTarget, ArchivesOpenEachInAWindowOfTheirOwnUpToFifteen) {
  Scenario scenario;
  scenario.UseHookLog();
  std::vector<std::wstring> archives;
  for (int i = 1; i <= 20; ++i) archives.push_back(scenario.folder.MakeFile(L"archive " + std::to_wstring(i) + L".zip"));
  DropOutcome dropped = DropOn(FileDrop(archives).Get());
  EXPECT_EQ(dropped.entered, static_cast<DWORD>(DROPEFFECT_COPY));
  // The effect is copy even though five of the twenty archives stay unopened.
  EXPECT_EQ(dropped.dropped, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(dropped.result, S_OK);
  std::vector<std::wstring> expected;
  // One start per archive, in the order dropped, each with that single path.
  for (int i = 0; i < 15; ++i)
    expected.push_back(ExpectedSpawn(scenario.recorder.Program(), nullptr, {archives[i]}, scenario.folder.Path()));
  expected.push_back(L"MSG\t압축파일은 한 번에 15개까지 창으로 엽니다. 고르신 20개 가운데 앞의 15개를 열었습니다. 나머지는 다시 "
                     L"골라 열어 주십시오.");
  // Comparing the whole log also rules out a sixteenth start and a warning placed before the
  // starts.
  EXPECT_EQ(scenario.Log(), expected);
}

TEST(DropTarget, MixedDropOpensOneWindowWithEverything) {
  Scenario scenario;
  scenario.UseHookLog();
  // The folder among the archives makes the difference: a drop of archives alone would open one
  // window for each.
  std::vector<std::wstring> paths{scenario.folder.MakeFile(L"a.zip"), scenario.folder.MakeFile(L"b.rar"),
                                  scenario.folder.MakeFolder(L"folder")};
  DropOutcome dropped = DropOn(FileDrop(paths).Get());
  EXPECT_EQ(dropped.dropped, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(scenario.Log(),
            (std::vector<std::wstring>{ExpectedSpawn(scenario.recorder.Program(), nullptr, paths, scenario.folder.Path())}));
}

TEST(DropTarget, RefusalsAndWarnings) {
  Scenario scenario;
  scenario.UseHookLog();
  std::wstring archive = scenario.folder.MakeFile(L"a.zip");

  // No CF_HDROP: nothing accepted, nothing opened.
  DropOutcome text = DropOn(TextOnlyData().Get());
  EXPECT_EQ(text.entered, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(text.dropped, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(text.result, S_OK);
  EXPECT_TRUE(scenario.Log().empty());

  // No program: a warning (one line, no line feed) and no copy effect.
  scenario.exePath.ClearUser();
  DropOutcome missing = DropOn(FileDrop({archive}).Get());
  EXPECT_EQ(missing.dropped, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(scenario.Log(), (std::vector<std::wstring>{std::wstring(L"MSG\t") + kMissingProgram}));

  // QB_ZIP_DROPTEST_EXE stands in for ExePath when it names a file, not a folder.
  DeleteFileW(scenario.logPath.c_str());
  // Naming a folder, the hook is passed over and the lookup returns to ExePath, which is still
  // cleared, hence the same warning again.
  scenario.hooks.Set(L"QB_ZIP_DROPTEST_EXE", scenario.folder.Path());
  EXPECT_EQ(DropOn(FileDrop({archive}).Get()).dropped, static_cast<DWORD>(DROPEFFECT_NONE));
  scenario.hooks.Set(L"QB_ZIP_DROPTEST_EXE", scenario.recorder.Program());
  // ExePath is still missing, so this start can only have come from the hook.
  EXPECT_EQ(DropOn(FileDrop({archive}).Get()).dropped, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(scenario.Log(), (std::vector<std::wstring>{
                                std::wstring(L"MSG\t") + kMissingProgram,
                                ExpectedSpawn(scenario.recorder.Program(), nullptr, {archive}, scenario.folder.Path()),
                            }));
}

TEST(DropTarget, HooksNeedTheMarkerAndAShortValue) {
  struct Case {
    const char* name;
    bool marker;
    std::wstring log;  // QB_ZIP_DROPTEST_LOG
  };
  // Declared before the table, whose rows take their paths from it.
  Scenario scenario;
  const Case cases[] = {
      {"log set but no marker", false, scenario.logPath},
      {"marker but a value of 2048 characters", true, scenario.folder / std::wstring(2048, L'l')},
  };
  std::wstring archive = scenario.folder.MakeFile(L"a.zip");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for every row, since it decides whether the environment hooks are honoured at all.
    ShellExtension::Get().SetDevMarker(c.marker);
    scenario.hooks.Set(L"QB_ZIP_DROPTEST_LOG", c.log);
    // Without this the record of the previous row would satisfy the wait below.
    scenario.recorder.Clear();
    EXPECT_EQ(DropOn(FileDrop({archive}).Get()).dropped, static_cast<DWORD>(DROPEFFECT_COPY));
    // The program really started.
    std::vector<LaunchRecord> records = scenario.recorder.WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].args, std::vector<std::wstring>{archive});
    // The first row shows here that its log was never written. The second names another path, so
    // there it is the real start that shows the overlong value was ignored.
    EXPECT_EQ(GetFileAttributesW(scenario.logPath.c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

}  // namespace
}  // namespace shelltest
