// The new-archive dialog's commands: the items added, removed and listed,
// the level and encryption choices that follow the format, the stored
// defaults, and confirming, which turns the controls into a request that
// BuildCompressJob accepts or refuses on the status line.
#include "desktop/jobs/compress_dialog_state.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/translator.h"
#include "desktop/jobs/archive_naming.h"
#include "desktop/jobs/archive_operations.h"
#include "desktop/jobs/compress_formats.h"
#include "desktop/jobs/disk_access.h"
#include "desktop/jobs/message_box.h"
#include "desktop/jobs/option_tables.h"
#include "desktop/jobs/settings_store.h"
#include "desktop/jobs/split_pieces.h"

namespace qbzip::compress_dialog {

namespace {

// CB_GETCURSEL gives CB_ERR, which is -1, when no row is selected, so callers test a missing
// control and an empty selection alike.
int Selection(HWND combo) {
  if (combo == nullptr) return -1;
  return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
}

bool IsChecked(HWND box) { return box != nullptr && SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// The level list shows LevelChoices from this index on: row 0 is choice 0 for zip and choice 1 for
// the other formats, which leave the first choice out.
int LevelOffsetFor(const std::wstring& format) { return format == L"zip" ? 0 : 1; }

// The level at a row of the level list filled from `offset`; -1 past the end.
std::int32_t LevelAtRow(int offset, int row) {
  // Must come before the sum: with offset 1, row -1 would otherwise give index 0 and pass for a
  // real level.
  if (row < 0) return -1;
  const std::size_t at = static_cast<std::size_t>(offset + row);
  return at < LevelChoices.size() ? LevelChoices[at].level : -1;
}

// The system's small icon for a folder or a file of that name, found by name
// and attributes alone (the disk is not touched); -1 when there is none.
int SmallIconIndex(const CompressItem& item) {
  SHFILEINFOW info{};
  const DWORD attributes = item.isFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  const DWORD_PTR found = SHGetFileInfoW(item.path.c_str(), attributes, &info, sizeof info,
                                         SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
  return found != 0 ? info.iIcon : -1;
}

void SetCell(HWND list, int row, int column, const std::wstring& text) {
  LVITEMW cell{};
  cell.iSubItem = column;
  cell.pszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
}

}  // namespace

std::wstring SelectedFormat(const CompressDialogState& state) {
  const int row = Selection(state.format);
  // Having no usable selection counts as zip, so callers always get a format code.
  if (row < 0 || static_cast<std::size_t>(row) >= FormatChoices.size()) return L"zip";
  return FormatChoices[static_cast<std::size_t>(row)].code;
}

void AddItems(CompressDialogState& state, const std::vector<std::wstring>& paths) {
  for (const std::wstring& path : paths) {
    // Paths are compared exactly, so two spellings of one file that differ in case become two
    // items.
    const bool known = std::any_of(state.items.begin(), state.items.end(),
                                   [&path](const CompressItem& item) { return item.path == path; });
    if (known || path.empty()) continue;
    CompressItem item;
    item.path = path;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A path whose attributes cannot be read is still added, with isFolder and size left at their
    // initial values.
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
      item.isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // The size comes in two 32-bit halves; the high one is widened before the shift, so high 1
      // and low 0 give 4294967296.
      if (!item.isFolder)
        item.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                              data.nFileSizeLow);
    }
    state.items.push_back(std::move(item));
  }
}

void RefreshItems(CompressDialogState& state) {
  // The list is rebuilt whole in the order of state.items, because RemoveSelectedItems matches
  // rows to items by index.
  SendMessageW(state.list, LVM_DELETEALLITEMS, 0, 0);
  int row = 0;
  for (const CompressItem& item : state.items) {
    const std::wstring name = DisplayNameOf(item.path);
    LVITEMW entry{};
    entry.mask = LVIF_TEXT;
    entry.iItem = row;
    entry.pszText = const_cast<wchar_t*>(name.c_str());
    const int icon = SmallIconIndex(item);
    if (icon >= 0) {
      entry.mask |= LVIF_IMAGE;
      entry.iImage = icon;
    }
    const int at = static_cast<int>(SendMessageW(state.list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&entry)));
    // A failed insertion does not advance row, so the next item is tried at the same position.
    if (at < 0) continue;
    SetCell(state.list, at, 1, item.isFolder ? std::wstring(Translate(L"<폴더>")) : FormatSize(item.size));
    SetCell(state.list, at, 2, item.path);
    ++row;
  }
  FitColumns(state);
  SetWindowTextW(state.summary, CompressItemsSummary(state.items).c_str());
}

void FillLevels(CompressDialogState& state) {
  const std::wstring format = SelectedFormat(state);
  const int offset = LevelOffsetFor(format);
  // Read before the list is emptied and with the old offset, since the selected row means a level
  // only under the offset it was filled with. Going from zip to another format, row 3 is choice 3,
  // which then moves to row 2.
  std::int32_t previous = LevelAtRow(state.levelOffset, Selection(state.level));
  if (previous < 0) previous = kLevelOfNormal;
  SendMessageW(state.level, CB_RESETCONTENT, 0, 0);
  int previousRow = -1;
  int normalRow = 0;
  for (std::size_t at = static_cast<std::size_t>(offset); at < LevelChoices.size(); ++at) {
    const int row = static_cast<int>(at) - offset;
    AddComboRow(state.level, LevelChoices[at].label);
    if (LevelChoices[at].level == previous) previousRow = row;
    if (LevelChoices[at].level == kLevelOfNormal) normalRow = row;
  }
  state.levelOffset = offset;
  // The level chosen before is kept when the new format offers it. Coming from zip with the first
  // choice selected, no row matches and the normal level is taken.
  SendMessageW(state.level, CB_SETCURSEL, static_cast<WPARAM>(previousRow >= 0 ? previousRow : normalRow), 0);
  // Confirm sends level -1 for tar whatever the list shows.
  EnableWindow(state.level, format != L"tar");
}

// Depends on the offset FillLevels stored, so the list must be filled first. A level that is not
// listed leaves the selection as it was.
void SelectLevel(CompressDialogState& state, std::int32_t level) {
  for (int row = 0; LevelAtRow(state.levelOffset, row) >= 0; ++row)
    if (LevelAtRow(state.levelOffset, row) == level) SendMessageW(state.level, CB_SETCURSEL, row, 0);
}

void UpdateEncryptionChoice(CompressDialogState& state) {
  EnableWindow(state.encryption, state.createNew && SelectedFormat(state) == L"zip");
}

namespace {

// The piece size the split list gives: 0 for none, -1 for a refused custom size.
std::int64_t SplitBytes(const CompressDialogState& state) {
  const int row = Selection(state.split);
  if (row < 0) return 0;
  // The row just after the fixed choices is the custom one, whose size is read from the edit
  // field.
  if (static_cast<std::size_t>(row) < SplitChoices.size())
    return static_cast<std::int64_t>(SplitChoices[static_cast<std::size_t>(row)].bytes);
  return CustomSplitBytes(WindowText(state.splitCustom));
}

void ShowRefusal(CompressDialogState& state, const std::wstring& text) { SetWindowTextW(state.status, text.c_str()); }

// Every refusal returns with the window open and state.request untouched, so the user can correct
// the input and start again.
void Confirm(CompressDialogState& state) {
  CompressRequest request;
  request.createNew = state.createNew;
  for (const CompressItem& item : state.items) request.inputs.push_back(item.path);
  request.password = WindowText(state.password);
  request.passwordConfirm = WindowText(state.confirm);
  request.format = SelectedFormat(state);
  if (request.format == L"tar") {
    request.level = -1;
  } else {
    const std::int32_t level = LevelAtRow(LevelOffsetFor(request.format), Selection(state.level));
    request.level = level >= 0 ? level : kLevelOfNormal;
  }
  // Without a password, or for another format, zipEncryption keeps the request's initial value.
  if (request.format == L"zip" && !request.password.empty()) {
    const int row = Selection(state.encryption);
    // No selection falls back to the first encryption choice.
    const std::size_t at = row >= 0 && static_cast<std::size_t>(row) < EncryptionChoices.size() ? row : 0;
    request.zipEncryption = EncryptionChoices[at].code;
  }
  request.splitBytes = SplitBytes(state);
  if (request.splitBytes < 0) {
    ShowRefusal(state, Translate(L"분할 크기를 1MB 이상으로 적어 주십시오."));
    return;
  }
  request.outputPath = state.createNew ? WindowText(state.name) : std::wstring();
  request.onePerItem = IsChecked(state.onePerItem);
  request.testAfter = IsChecked(state.testAfter);
  request.deleteOriginals = IsChecked(state.deleteAfter);
  request.appendTarget = state.appendTarget;
  request.appendPassword = state.appendPassword;
  request.appendPrefix = state.appendPrefix;
  // The plan asks about the disk through these three functions, so it is made from what exists at
  // the moment of confirming.
  const CompressPlan plan = BuildCompressJob(request, {SystemPathExists, SystemIsFolder, SystemAnySplitPieceExists});
  if (!plan.ok) {
    ShowRefusal(state, plan.error);
    return;
  }
  // Asked only once the plan is valid. Cancel is the default button, so pressing Enter by habit
  // does not agree, and declining returns to the open dialog.
  if (plan.encryptsEveryEntry &&
      ShowMessageBox(state.window,
                     Translate(L"암호를 넣으면 새 파일뿐 아니라 이 압축 파일에 이미 들어 있는 모든 항목도 이 암호로 "
                               L"암호화됩니다.\n\n계속할까요?"),
                     Translate(L"Quorbit Zip — 파일 추가"), MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) != IDOK)
    return;
  // The request and the flag are stored before DestroyWindow, which sends its messages before it
  // returns. Cancel destroys the window too, and confirmed is what tells the two apart.
  state.request = std::move(request);
  state.confirmed = true;
  DestroyWindow(state.window);
}

// Row numbers serve as indexes into state.items, so the selection is read in full before the items
// are replaced and the list is rebuilt.
void RemoveSelectedItems(CompressDialogState& state) {
  std::vector<CompressItem> kept;
  for (std::size_t row = 0; row < state.items.size(); ++row) {
    const UINT selected = static_cast<UINT>(
        SendMessageW(state.list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED));
    if ((selected & LVIS_SELECTED) == 0) kept.push_back(state.items[row]);
  }
  state.items = std::move(kept);
  RefreshItems(state);
}

}  // namespace

void OnCommand(CompressDialogState& state, int id, int notification) {
  switch (id) {
    case kNewDlgAddFiles: {
      const std::vector<std::wstring> files = state.pickers->openFiles(state.window);
      // A cancelled picker gives an empty vector, which adds nothing.
      AddItems(state, files);
      RefreshItems(state);
      break;
    }
    case kNewDlgAddFolder: {
      const FolderPick pick = state.pickers->browseFolder(state.window);
      if (!pick.chosen) break;
      if (!pick.readable) {
        ShowMessageBox(state.window,
                       Translate(L"그 폴더의 경로를 읽지 못했습니다.\n(경로가 너무 길거나 실제 폴더가 아닙니다)"),
                       L"Quorbit Zip", MB_OK | MB_ICONWARNING);
        break;
      }
      AddItems(state, {pick.path});
      RefreshItems(state);
      break;
    }
    case kNewDlgRemove:
      RemoveSelectedItems(state);
      break;
    case kNewDlgBrowseName: {
      const std::optional<std::wstring> chosen = state.pickers->saveFile(state.window, WindowText(state.name));
      if (chosen) SetWindowTextW(state.name, chosen->c_str());
      break;
    }
    case kNewDlgStart:
      Confirm(state);
      break;
    case kNewDlgCancel:
      DestroyWindow(state.window);
      break;
    case kNewDlgFormat:
      // A combo box also notifies when it opens or gains focus; only a changed selection may
      // rewrite the name and refill the levels, and only for a new archive.
      if (notification != CBN_SELCHANGE || !state.createNew) break;
      SetWindowTextW(state.name, ReplaceArchiveExtension(WindowText(state.name), SelectedFormat(state)).c_str());
      FillLevels(state);
      UpdateEncryptionChoice(state);
      break;
    case kNewDlgSplit:
      if (notification != CBN_SELCHANGE) break;
      // With no selection, -1 becomes a huge unsigned value that cannot equal the row count, so
      // the custom field is disabled.
      EnableWindow(state.splitCustom, static_cast<std::size_t>(Selection(state.split)) == SplitChoices.size());
      break;
    default:
      break;  // Enter and Esc arrive as 1 and 2, which no control has
  }
}

// CB_SETCURSEL sends no CBN_SELCHANGE, so the format case of OnCommand does not run for the
// choices made here; the level list and the encryption control are not updated by this function. A
// stored code that matches no row leaves the selection unchanged.
void ApplyStoredDefaults(CompressDialogState& state) {
  const std::wstring format = ReadSettingString(L"setDefFmt", L"zip");
  for (std::size_t row = 0; row < FormatChoices.size(); ++row)
    if (format == FormatChoices[row].code) SendMessageW(state.format, CB_SETCURSEL, row, 0);
  if (ReadSettingDword(L"setDefTest", 0) != 0) SendMessageW(state.testAfter, BM_SETCHECK, BST_CHECKED, 0);
  const std::wstring encryption = ReadSettingString(L"setDefEnc", L"aes256");
  for (std::size_t row = 0; row < EncryptionChoices.size(); ++row)
    if (encryption == EncryptionChoices[row].code) SendMessageW(state.encryption, CB_SETCURSEL, row, 0);
  const std::int64_t split = StoredSplitBytes(ReadSettingString(L"setDefSplit", L"0"));
  // A size of 0 or less skips the search, and one that equals no fixed choice selects nothing; it
  // is not put into the custom field.
  for (std::size_t row = 0; split > 0 && row < SplitChoices.size(); ++row)
    if (static_cast<std::int64_t>(SplitChoices[row].bytes) == split) SendMessageW(state.split, CB_SETCURSEL, row, 0);
}

}  // namespace qbzip::compress_dialog
