#include "desktop/window/entry_commands.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <functional>
#include <memory>

#include "catalogue/translator.h"
#include "desktop/jobs/archive_operations.h"
#include "desktop/jobs/engine_runner.h"
#include "desktop/jobs/message_box.h"
#include "desktop/jobs/operations_table.h"
#include "desktop/jobs/process_mode.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/prompt_text.h"
#include "desktop/jobs/prompts.h"
#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/window/archive_commands.h"
#include "desktop/window/archive_loading.h"
#include "desktop/window/command_rules.h"
#include "desktop/window/disabled_window.h"
#include "desktop/window/entry_list.h"

namespace qbzip {

namespace {

EntryCommandSeams& Seams() {
  static EntryCommandSeams seams;
  return seams;
}

TempCopyFiles DirectoryCalls() { return Seams().files.list ? Seams().files : SystemTempCopyFiles(); }

void SetStatus(const MainWindowState& state, const std::wstring& text) {
  if (state.status == nullptr) return;
  SendMessageW(state.status, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // Shown before a blocking engine run begins.
  UpdateWindow(state.status);
}

void ShowReadOnlyRefusal(const MainWindowState& state) {
  SetStatus(state, Translate(L"이 압축 파일(.egg·.alz)은 읽기 전용입니다 — 풀기만 됩니다."));
}

int NextListItem(const MainWindowState& state, int after, UINT flags) {
  return static_cast<int>(SendMessageW(state.list, LVM_GETNEXTITEM, static_cast<WPARAM>(after), flags));
}

// The first selected item that names a row, as a copy: the rows may be
// rebuilt while a command's windows pump messages.
std::unique_ptr<ListRow> FirstSelectedRow(const MainWindowState& state, int* itemIndex = nullptr) {
  for (int item = NextListItem(state, -1, LVNI_SELECTED); item >= 0; item = NextListItem(state, item, LVNI_SELECTED)) {
    if (const ListRow* row = RowAt(state, item)) {
      if (itemIndex != nullptr) *itemIndex = item;
      return std::make_unique<ListRow>(*row);
    }
  }
  return nullptr;
}

void ShellOpen(const std::wstring& path) {
  if (Seams().shellOpen) {
    Seams().shellOpen(path);
    return;
  }
  ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void ShowOpenFailure(const MainWindowState& state, const std::wstring& what) {
  ShowMessageBox(state.window, FormatTranslated(L"열지 못했습니다: %ls", what.c_str()), L"Quorbit Zip",
                 MB_OK | MB_ICONERROR);
}

// A rewrite of the archive runs for as long as the archive is large: under a
// progress window with Cancel (the runner undoes a cancelled run, so the
// archive stays as it was), the main window disabled and the instance busy
// meanwhile; the cancel test keeps every window of the thread answering.
// Returns whether the user cancelled.
bool RunRewriteJob(MainWindowState& state, const std::wstring& title, const std::wstring& text,
                   const std::function<void(const RewriteWatch&)>& job) {
  unsigned char cancelled = 0;
  DisabledWindow disabled(state.window);
  ProgressWindow progress(title, &cancelled, state.window);
  progress.SetProgress(text, -1);
  RewriteWatch watch;
  watch.onEvent = [&progress, &text](const ArcEvent& event) {
    if (event.op == "progress") progress.SetProgress(text, ProgressPercent(event.i, event.n));
  };
  watch.shouldCancel = ProgressCancelTest(progress);
  job(watch);
  disabled.Restore();
  progress.CloseProgress();
  return cancelled != 0;
}

// The engine's rename of the row, then the reload and the texts.
void RenameRow(MainWindowState& state, const ListRow& row, const std::wstring& newName) {
  const std::wstring text = Translate(L"이름을 바꾸는 중…");
  SetStatus(state, text);
  const std::wstring archive = state.archivePath;
  // A copy: the window's own may change while the job pumps messages.
  std::wstring password = state.password;
  const std::wstring from = StoredNameOf(state, row);
  std::wstring warnings;
  std::wstring error;
  RunRewriteJob(state, Translate(L"Quorbit Zip — 이름 바꾸기"), text, [&](const RewriteWatch& watch) {
    error = Operations().renameEntry(archive, password, from, newName, &warnings, watch);
  });
  WipePromptText(password);
  if (!error.empty()) {
    SetStatus(state, FormatTranslated(L"이름을 바꾸지 못했습니다: %ls", error.c_str()));
    return;
  }
  OpenArchive(state, archive);
  if (!warnings.empty()) {
    ShowMessageBox(state.window, FormatTranslated(L"이름을 바꿨습니다.\n\n다만 알릴 것이 있습니다:\n%ls", warnings.c_str()),
                   L"Quorbit Zip", MB_OK | MB_ICONINFORMATION);
  }
  SetStatus(state, FormatTranslated(L"이름을 바꿨습니다: %ls", newName.c_str()));
}

int ChooseMenuCommand(HMENU menu, POINT at, HWND owner) {
  if (Seams().chooseMenuCommand) return Seams().chooseMenuCommand(menu, at, owner);
  // Right to left the menu reads as the mirrored window does and opens
  // leftwards from the cursor (the layout flag turns the alignment too).
  const UINT direction = IsRightToLeft() ? TPM_LAYOUTRTL : 0;
  return static_cast<int>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | direction, at.x, at.y, 0, owner, nullptr));
}

std::wstring DesktopFolder() {
  UniqueCoTaskMemory<wchar_t> path;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, path.put())) || !path) return std::wstring();
  return path.get();
}

// Extract commands through slot 0: the main window disabled meanwhile.
void ExtractThroughDialog(MainWindowState& state, const std::vector<std::wstring>& entries) {
  if (Operations().extractSelected == nullptr) return;
  {
    DisabledWindow disabled(state.window);
    Operations().extractSelected(state.archivePath, state.password, entries, state.window);
  }
  SetForegroundWindow(state.window);
}

void RunContextCommand(MainWindowState& state, int command) {
  const OperationsTable& operations = Operations();
  switch (command) {
    case kContextOpen:
      OpenListItem(state);
      break;
    case kContextExtractSelected: {
      const std::vector<std::wstring> entries = SelectedEntries(state);
      if (!entries.empty()) ExtractThroughDialog(state, entries);
      break;
    }
    case kContextToDesktop: {
      const std::vector<std::wstring> entries = SelectedEntries(state);
      if (entries.empty() || operations.extractEntriesTo == nullptr) break;
      const std::wstring desktop = DesktopFolder();
      if (desktop.empty()) break;
      {
        DisabledWindow disabled(state.window);
        operations.extractEntriesTo(state.archivePath, state.password, desktop, entries);
      }
      SetForegroundWindow(state.window);
      break;
    }
    case kContextRename:
      RenameSelected(state);
      break;
    case kContextDelete:
      DeleteSelected(state);
      break;
    case kContextAddFiles:
      AddFilesCommand(state);
      break;
    case kContextSelectAll:
      SelectAllRows(state);
      break;
    case kContextGoUp:
      GoUpFolder(state);
      break;
    case kContextExtract:
      ExtractThroughDialog(state, {});
      break;
    // The extract jobs pump the main window's messages under their progress
    // windows: it stays disabled, so nothing else starts from it meanwhile.
    case kContextExtractToFolder:
      if (operations.extractToArchiveFolder != nullptr) {
        {
          DisabledWindow disabled(state.window);
          operations.extractToArchiveFolder(state.archivePath, state.password);
        }
        SetForegroundWindow(state.window);
      }
      break;
    case kContextExtractHere:
      if (operations.extractHere != nullptr) {
        {
          DisabledWindow disabled(state.window);
          operations.extractHere(state.archivePath, state.password);
        }
        SetForegroundWindow(state.window);
      }
      break;
    case kContextTest:
      TestArchiveCommand(state);
      break;
    default:
      break;
  }
}

}  // namespace

void SetEntryCommandSeams(EntryCommandSeams seams) { Seams() = std::move(seams); }

void OpenListItem(MainWindowState& state) {
  int item = NextListItem(state, -1, LVNI_FOCUSED);
  if (item < 0) item = NextListItem(state, -1, LVNI_SELECTED);
  if (item < 0) return;
  if (HasParentRow(state) != 0 && item == 0) {
    GoUpFolder(state);
    return;
  }
  const ListRow* shown = RowAt(state, item);
  if (shown == nullptr) return;
  const ListRow row = *shown;
  if (row.isFolder) {
    state.currentFolder = row.path;
    RefreshList(state);
    return;
  }
  OpenFileInArchive(state, row);
}

void OpenFileInArchive(MainWindowState& state, const ListRow& row) {
  if (ProbeMode) return;
  const std::wstring folder = NewTempCopyFolder(L"qbv");
  if (folder.empty()) return;
  const TempCopyFiles files = DirectoryCalls();
  // The engine knows the entry by the name it is stored under, which the
  // tree path may not be ("/docs/a.txt", "docs//a.txt").
  std::vector<std::wstring> args =
      OpenEntryArguments(state.archivePath, folder, StoredNameOf(state, row), state.password);

  EngineResult result;
  unsigned char cancelled = 0;
  {
    DisabledWindow disabled(state.window);
    ProgressWindow progress(Translate(L"Quorbit Zip — 여는 중"), &cancelled, state.window);
    const std::wstring text = FormatTranslated(L"여는 중… %ls", row.path.c_str());
    progress.SetProgress(text, -1);
    // The engine prints a progress line only now and then (none for most
    // single files); the cancel test pumps the window on every pass.
    result = RunEngine(LocateEngine(), args, [&](const ArcEvent&) { progress.SetProgress(text, -1); },
                       ProgressCancelTest(progress));
    disabled.Restore();
    progress.CloseProgress();
  }
  WipePasswordArguments(args);
  if (cancelled != 0) {
    RemoveTempCopyFolder(folder);
    return;
  }
  if (!result.ok) {
    RemoveTempCopyFolder(folder);
    ShowOpenFailure(state, FromUtf8(result.error));
    return;
  }
  // Only what the run wrote inside its own folder is opened: never a link,
  // which would start whatever it points to.
  const std::wstring path = OpenedFileIn(folder, row.path, files);
  if (path.empty()) {
    RemoveTempCopyFolder(folder);
    ShowOpenFailure(state, row.path);
    return;
  }
  ShellOpen(path);
}

void DeleteSelected(MainWindowState& state) {
  if (state.archivePath.empty() || Operations().deleteEntries == nullptr) return;
  if (IsReadOnlyArchive(state)) {
    ShowReadOnlyRefusal(state);
    return;
  }
  const std::vector<std::wstring> paths = SelectedRows(state);
  if (paths.empty()) {
    SetStatus(state, Translate(L"지울 항목을 골라 주십시오."));
    return;
  }
  const std::wstring description = DeleteDescription(paths);
  const std::wstring question = FormatTranslated(
      L"%ls 을(를) 압축 파일에서 지웁니다.\n폴더를 골랐다면 그 안의 파일까지 전부 지워집니다.\n\n되돌릴 수 없습니다. 계속할까요?",
      description.c_str());
  if (ShowMessageBox(state.window, question, Translate(L"Quorbit Zip — 삭제"),
                     MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) != IDOK) {
    return;
  }
  const std::wstring text = Translate(L"지우는 중…");
  SetStatus(state, text);
  const std::wstring archive = state.archivePath;
  std::wstring password = state.password;
  std::wstring warnings;
  DeleteOutcome outcome;
  RunRewriteJob(state, Translate(L"Quorbit Zip — 삭제"), text, [&](const RewriteWatch& watch) {
    outcome = Operations().deleteEntries(archive, password, paths, &warnings, watch);
  });
  WipePromptText(password);
  if (!outcome.error.empty()) {
    if (outcome.deleted == 0) {
      SetStatus(state, FormatTranslated(L"지우지 못했습니다: %ls", outcome.error.c_str()));
      return;
    }
    // The runs before the failing one did delete: the list must show the
    // archive as it now is, and the user must learn what is gone.
    const std::wstring stopped =
        FormatTranslated(L"%ls개 가운데 %ls개를 지운 뒤 멈췄습니다: %ls", std::to_wstring(paths.size()).c_str(),
                         std::to_wstring(outcome.deleted).c_str(), outcome.error.c_str());
    OpenArchive(state, archive);
    ShowMessageBox(state.window, stopped, L"Quorbit Zip", MB_OK | MB_ICONWARNING);
    SetStatus(state, stopped);
    return;
  }
  OpenArchive(state, archive);
  if (!warnings.empty()) {
    ShowMessageBox(state.window,
                   FormatTranslated(L"%ls 을(를) 지웠습니다.\n\n다만 알릴 것이 있습니다:\n%ls", description.c_str(),
                                    warnings.c_str()),
                   L"Quorbit Zip", MB_OK | MB_ICONINFORMATION);
  }
  std::wstring done = FormatTranslated(L"%ls 을(를) 지웠습니다.", description.c_str());
  if (!warnings.empty()) done += Translate(L" (알림 있음)");
  SetStatus(state, done);
}

void RenameSelected(MainWindowState& state) {
  if (state.archivePath.empty() || Operations().renameEntry == nullptr) return;
  if (IsReadOnlyArchive(state)) {
    ShowReadOnlyRefusal(state);
    return;
  }
  int item = -1;
  const std::unique_ptr<ListRow> row = FirstSelectedRow(state, &item);
  if (row == nullptr) return;
  if (SendMessageW(state.list, LVM_GETSELECTEDCOUNT, 0, 0) != 1) {
    SetStatus(state, Translate(L"이름 바꾸기는 항목 하나만 골라 주십시오."));
    return;
  }
  SetFocus(state.list);
  if (SendMessageW(state.list, LVM_EDITLABELW, static_cast<WPARAM>(item), 0) != 0) return;
  const PromptResult answer = AskNewName(row->name, state.window);
  if (!answer.ok || answer.text == row->name) return;
  RenameRow(state, *row, answer.text);
}

int OnBeginLabelEdit(MainWindowState& state, int itemIndex) {
  const ListRow* row = state.archivePath.empty() ? nullptr : RowAt(state, itemIndex);
  if (row == nullptr) return 1;
  HWND edit = reinterpret_cast<HWND>(SendMessageW(state.list, LVM_GETEDITCONTROL, 0, 0));
  if (edit != nullptr) {
    SetWindowTextW(edit, row->name.c_str());
    // Posted: the list selects the whole text once this notification
    // returns, and the stem is to be what the user types over.
    PostMessageW(edit, EM_SETSEL, 0, static_cast<LPARAM>(StemSelectionEnd(row->name, true)));
  }
  return 0;
}

void OnEndLabelEdit(MainWindowState& state, int itemIndex, const wchar_t* newText) {
  if (newText == nullptr || *newText == L'\0' || state.archivePath.empty() || Operations().renameEntry == nullptr)
    return;
  const ListRow* shown = RowAt(state, itemIndex);
  if (shown == nullptr) return;
  const ListRow row = *shown;
  const std::wstring newName = CleanPromptText(newText);
  if (newName.empty() || newName == row.name) return;
  RenameRow(state, row, newName);
}

namespace {

void ShowListContextMenuAt(MainWindowState& state, POINT at) {
  if (state.archivePath.empty()) return;
  const std::unique_ptr<ListRow> row = FirstSelectedRow(state);
  int command = 0;
  {
    UniqueMenu menu(CreatePopupMenu());
    if (!menu) return;
    for (const ContextMenuItem& item : ContextMenuItems(row != nullptr, row != nullptr && row->isFolder,
                                                        state.currentFolder.empty())) {
      if (item.command == 0) {
        AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
      } else {
        AppendMenuW(menu.get(), MF_STRING | (item.greyed ? MF_GRAYED : 0), static_cast<UINT_PTR>(item.command),
                    TranslateStatic(item.text));
      }
    }
    command = ChooseMenuCommand(menu.get(), at, state.window);
  }
  RunContextCommand(state, command);
}

}  // namespace

void ShowListContextMenu(MainWindowState& state) {
  POINT at{};
  GetCursorPos(&at);
  ShowListContextMenuAt(state, at);
}

void ShowListContextMenuFromKeyboard(MainWindowState& state) {
  POINT at{};
  RECT row{LVIR_LABEL, 0, 0, 0};
  const int focused = NextListItem(state, -1, LVNI_FOCUSED);
  if (focused >= 0 && SendMessageW(state.list, LVM_GETITEMRECT, static_cast<WPARAM>(focused),
                                   reinterpret_cast<LPARAM>(&row)) != 0) {
    at = {row.left, row.bottom};
  }
  ClientToScreen(state.list, &at);
  ShowListContextMenuAt(state, at);
}

}  // namespace qbzip
