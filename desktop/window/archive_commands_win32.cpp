/*
 * Carries out the commands that open, create, extend and test an archive, and turns a file drop
 * into one of them. A changed view goes through OpenArchive, which only starts a listing; the
 * entries arrive later with a message. The password and passwordAsked must therefore fit the
 * archive before that call, because the loader copies the password as it starts. Compressing,
 * testing and adding run with the main window disabled, so that no second command starts inside
 * the first. Tests replace the dialogs through one shared set of seams.
 */
#include "desktop/window/archive_commands.h"

#include <commdlg.h>

#include <cwchar>

#include "catalogue/translator.h"
#include "desktop/jobs/archive_recognition.h"
#include "desktop/jobs/compress_dialog.h"
#include "desktop/jobs/compress_formats.h"
#include "desktop/jobs/drop_list.h"
#include "desktop/jobs/engine_runner.h"
#include "desktop/jobs/message_box.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/prompt_text.h"
#include "desktop/jobs/prompts.h"
#include "desktop/jobs/utf8.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/window/add_to_archive.h"
#include "desktop/window/archive_loading.h"
#include "desktop/window/command_rules.h"
#include "desktop/window/disabled_window.h"
#include "desktop/window/entry_list.h"

namespace qbzip {

namespace {

// Built on the first call and shared from then on; the reference lets SetArchiveCommandSeams
// replace the whole set.
ArchiveCommandSeams& Seams() {
  static ArchiveCommandSeams seams;
  return seams;
}

void ShowInformation(HWND owner, const std::wstring& text) {
  ShowMessageBox(owner, text, L"Quorbit Zip", MB_OK | MB_ICONINFORMATION);
}

// A new archive just made: opened in the window with the password it got.
void OpenNewArchiveResult(MainWindowState& state, const CompressOutcome& outcome) {
  // A failed run, or one that names no single archive, leaves the open archive and its password
  // untouched.
  if (outcome.exitCode != 0 || outcome.singleArchive.empty()) return;
  WipePromptText(state.password);  // assigning over it could leave the old one in a freed buffer
  state.password = outcome.singlePassword;
  // OnListingDone asks for a password only while this is 0, so each newly opened archive gets one
  // prompt.
  state.passwordAsked = 0;
  OpenArchive(state, outcome.singleArchive);
}

// Another archive than the open one, with its password unknown.
void OpenOtherArchive(MainWindowState& state, const std::wstring& path) {
  // Must come before OpenArchive: the loader would otherwise copy the previous archive's password
  // and try it on this one.
  WipePromptText(state.password);
  state.passwordAsked = 0;
  OpenArchive(state, path);
}

// After files went into the open archive: read again, back in the folder
// that was shown.
void ReloadInFolder(MainWindowState& state, const std::wstring& folder) {
  state.passwordAsked = 0;
  const std::wstring archive = state.archivePath;
  OpenArchive(state, archive);
  // OpenArchive clears currentFolder, so the folder can go back in only after the call. The
  // listing is still to come; ShowListing keeps this folder and refreshes the list again once the
  // entries are there.
  state.currentFolder = folder;
  RefreshList(state);
}

std::wstring LowerCasedCopy(std::wstring text) {
  if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// A malformed block gives no paths; the drop is finished either way.
std::vector<std::wstring> DroppedPaths(HDROP drop) {
  std::vector<std::wstring> paths;
  // The names are copied out before DragFinish, which frees the block they lie in.
  ReadDropNames(reinterpret_cast<HGLOBAL>(drop), paths);
  DragFinish(drop);
  return paths;
}

// Builds the dialog's filter as label and pattern pairs, each part ended by a null. Extensions
// ".zip" and ".7z", for example, would give the pattern "*.zip;*.7z".
std::wstring OpenDialogFilter() {
  std::wstring pattern;
  for (const wchar_t* extension : SingleArchiveExtensions) {
    if (!pattern.empty()) pattern += L';';
    pattern += L'*';
    pattern += extension;
  }
  std::wstring filter;
  for (const std::wstring& part : {std::wstring(Translate(L"압축파일")), pattern,
                                   std::wstring(Translate(L"모든 파일")), std::wstring(L"*.*")}) {
    filter += part;
    filter += L'\0';
  }
  // The second null in a row ends the list; without it the dialog would read on past the last
  // pair.
  filter += L'\0';
  return filter;
}

std::wstring PickArchiveToOpen(HWND owner) {
  if (Seams().pickArchive) return Seams().pickArchive(owner);
  const std::wstring filter = OpenDialogFilter();
  // The leading null means that no file name is proposed; the size is the longest path the dialog
  // can return, its terminator included.
  std::wstring file(4096, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  // A cancelled dialog and a failed one both end here and look the same to the caller.
  if (!GetOpenFileNameW(&dialog)) return std::wstring();
  // Cuts the 4096 characters down to the path itself; the trailing nulls would otherwise count as
  // part of the string and spoil comparisons.
  file.resize(wcsnlen(file.c_str(), file.size()));
  return file;
}

}  // namespace

void SetArchiveCommandSeams(ArchiveCommandSeams seams) { Seams() = std::move(seams); }

CompressOutcome CompressFromMainWindow(MainWindowState& state, const std::vector<std::wstring>& paths, bool atTop,
                                       const std::wstring& appendTo, const std::wstring& password) {
  // Entries of a new archive start at its top; added files go below the folder now shown.
  const std::wstring folder = atTop ? std::wstring() : state.currentFolder;
  DisabledWindow disabled(state.window);
  const CompressOutcome outcome = Seams().compress
                                      ? Seams().compress(paths, atTop, appendTo, password, state.window, folder)
                                      : ShowCompressDialog(paths, atTop, appendTo, password, state.window, folder);
  // Enabled again before it is brought forward, as a disabled window takes no input.
  disabled.Restore();
  SetForegroundWindow(state.window);
  return outcome;
}

void OpenArchiveDialog(MainWindowState& state) {
  const std::wstring path = PickArchiveToOpen(state.window);
  if (!path.empty()) OpenOtherArchive(state, path);
}

void NewArchiveCommand(MainWindowState& state) {
  // No paths are given, so the dialog starts with an empty list.
  OpenNewArchiveResult(state, CompressFromMainWindow(state, {}, true, std::wstring(), std::wstring()));
}

void AddFilesCommand(MainWindowState& state) {
  if (state.archivePath.empty()) return;
  // An empty format means files cannot be appended to this kind of archive, so the user is told
  // before any dialog opens.
  if (AppendFormatOf(state.archivePath).empty()) {
    ShowInformation(state.window, Translate(L"이 형식에는 파일 추가가 지원되지 않습니다(zip·7z·tar·tar.zst)."));
    return;
  }
  // A copy is needed: ReloadInFolder takes the folder by reference, and OpenArchive clears
  // currentFolder before the folder is put back.
  const std::wstring folder = state.currentFolder;
  const std::wstring archive = state.archivePath;
  const CompressOutcome outcome = CompressFromMainWindow(state, {}, false, archive, state.password);
  if (outcome.exitCode == 0) ReloadInFolder(state, folder);
}

void TestArchiveCommand(MainWindowState& state) {
  if (state.archivePath.empty()) return;
  const std::vector<std::wstring> args = TestArguments(state.archivePath, state.password);
  EngineResult result;
  // The progress window gets this flag's address, so the flag is declared outside the block and
  // can still be read after the window is gone.
  unsigned char cancelled = 0;
  {
    // The test prints nothing while it reads: only the cancel test's pumping
    // keeps the progress window alive and its Cancel working.
    DisabledWindow disabled(state.window);
    ProgressWindow progress(Translate(L"Quorbit Zip — 검사 중"), &cancelled, state.window);
    progress.SetProgress(Translate(L"검사 중…"), -1);
    result = RunEngine(LocateEngine(), args, {}, ProgressCancelTest(progress));
    // The main window is enabled before the progress window closes; with its owner still disabled,
    // Windows would activate some other window.
    disabled.Restore();
    progress.CloseProgress();
  }
  if (cancelled != 0) return;
  ShowMessageBox(state.window, TestResultText(result.ok, FromUtf8(result.error)), L"Quorbit Zip",
                 MB_OK | (result.ok ? MB_ICONINFORMATION : MB_ICONERROR));
}

bool IsReadOnlyArchive(const MainWindowState& state) {
  if (state.archivePath.empty()) return false;
  // Sharing read, write and delete lets the file be opened while another program has it open for
  // writing. A file that cannot be opened counts as not read-only.
  UniqueHandle file(CreateFileW(state.archivePath.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  unsigned char head[4] = {};
  DWORD read = 0;
  if (!ReadFile(file.get(), head, sizeof head, &read, nullptr)) return false;
  // The count goes along because a read at the end of a short file still succeeds: a 2-byte file
  // gives 2, which matches no signature.
  return IsReadOnlySignature(head, read);
}

void OnDropFiles(MainWindowState& state, HDROP drop) {
  // Taken before the checks below, so that a refused drop is finished too.
  const std::vector<std::wstring> paths = DroppedPaths(drop);
  // A drop that arrives while a job of the window runs (its progress window
  // pumps the window's messages) would start another job inside it.
  if (paths.empty() || !IsWindowEnabled(state.window) || IsBusy() > 0) return;

  const std::wstring openLowered = LowerCasedCopy(state.archivePath);
  std::vector<DroppedItem> dropped;
  for (const std::wstring& path : paths) {
    // The open archive is recognised by its path with case ignored: "C:\A.ZIP" matches "c:\a.zip".
    // With no archive open nothing matches.
    dropped.push_back({path, IsArchive(path), !openLowered.empty() && LowerCasedCopy(path) == openLowered});
  }
  DropContext context;
  context.archiveOpen = !state.archivePath.empty();
  // These facts matter only for adding to an open archive, and the last one reads the file, so
  // they are gathered only when there is one.
  if (context.archiveOpen) {
    context.appendFormat = AppendFormatOf(state.archivePath);
    context.listingLoaded = state.root != nullptr;
    context.passwordKnown = !state.password.empty();
    context.readOnly = IsReadOnlyArchive(state);
  }
  const DropPlan plan = PlanDrop(dropped, context);

  switch (plan.action) {
    case DropAction::kNothing:
      return;
    case DropAction::kOpenDropped:
      // PlanDrop chooses this only for a drop of exactly one item, so front() exists.
      OpenOtherArchive(state, plan.all.front());
      return;
    case DropAction::kNewArchive:
      OpenNewArchiveResult(state, CompressFromMainWindow(state, plan.all, true, std::wstring(), std::wstring()));
      return;
    case DropAction::kAsk:
      break;
  }

  const std::wstring openName = FileNameOfPath(state.archivePath);
  const auto count = static_cast<std::int32_t>(plan.all.size());
  const std::int32_t answer = Seams().askDropAction
                                  ? Seams().askDropAction(state.window, openName, count, plan.single, plan.canAdd)
                                  : AskDropAction(state.window, openName, count, plan.single, plan.canAdd);
  if (answer == kDropCancelled) return;
  if (answer == kDropOpen) {
    OpenOtherArchive(state, plan.all.front());
    return;
  }
  if (answer == kDropAdd) {
    const std::wstring folder = state.currentFolder;
    bool added = false;
    {
      // The add's progress window pumps the main window's messages too.
      DisabledWindow disabled(state.window);
      // The others leave out the open archive itself, which may be among the dropped files and
      // must not be added to itself.
      added = Seams().addFiles ? Seams().addFiles(state, plan.others) : AddFilesToArchive(state, plan.others);
    }
    SetForegroundWindow(state.window);
    if (added) ReloadInFolder(state, folder);
    return;
  }
  // The remaining answer: a new archive of everything dropped, the open archive included if it was
  // among the files.
  OpenNewArchiveResult(state, CompressFromMainWindow(state, plan.all, true, std::wstring(), std::wstring()));
}

}  // namespace qbzip
