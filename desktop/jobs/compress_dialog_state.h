// The new-archive dialog's record, shared by its parts: one
// CompressDialogState per dialog, owned by AskCompressRequest and reached by
// the window procedure through GWLP_USERDATA on the UI thread. The parts:
// the window and its loop (compress_dialog_win32), its controls and their
// fit to the texts (compress_dialog_frame_win32, arithmetic in
// compress_dialog_layout), the message procedure
// (compress_dialog_messages_win32), the commands
// (compress_dialog_commands_win32) and the system's pickers
// (compress_pickers_win32).
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/jobs/compress_dialog.h"
#include "desktop/jobs/compress_dialog_rules.h"
#include "desktop/jobs/dialog_frame.h"
#include "desktop/jobs/prompts.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip::compress_dialog {

inline constexpr int kLevelOfNormal = 6;

struct CompressDialogState {
  bool createNew = true;
  std::wstring appendTarget;
  std::wstring appendPassword;
  std::wstring appendPrefix;
  std::vector<CompressItem> items;
  bool confirmed = false;
  CompressRequest request;
  const CompressPickers* pickers = nullptr;

  HWND window = nullptr;
  HWND list = nullptr;
  HWND summary = nullptr;
  HWND name = nullptr;
  HWND format = nullptr;
  HWND split = nullptr;
  HWND splitCustom = nullptr;
  HWND level = nullptr;
  HWND encryption = nullptr;
  HWND password = nullptr;
  HWND confirm = nullptr;
  HWND testAfter = nullptr;
  HWND deleteAfter = nullptr;
  HWND onePerItem = nullptr;
  HWND status = nullptr;
  HWND browseName = nullptr;
  std::vector<HWND> leftLabels;    // the labels before the boxes at x 110
  std::vector<HWND> middleLabels;  // those before the boxes at x 364
  UniqueGdiObject font;
  int levelOffset = 0;  // the first LevelChoices row the level list was filled from
  std::vector<int> columnLeast;  // each list column's width at least (its heading fits)
  DialogFocus focus;
  ~CompressDialogState() { WipePromptText(appendPassword); }
};

inline std::wstring WindowText(HWND control) {
  if (control == nullptr) return {};
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  const int got = GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

inline void AddComboRow(HWND combo, const wchar_t* label) {
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
}

// The controls of the mode at their places before the fit to the texts.
void CreateControls(CompressDialogState& state);
// Translations longer than the Korean texts widen the label columns and the
// columns of drop-down lists as wholes, so that what stands below each other
// stays aligned; AutoLayoutDialog then fits the rest (the check boxes) and
// grows the window.
void AlignLabelColumns(CompressDialogState& state);
// After the window has grown to its texts: the list and the status line
// span it, Cancel and Start end at its right margin, and the size summary
// (filled only now, so that the layout does not push the column of its
// right edge) takes the rest of its row.
void StretchFullWidthControls(CompressDialogState& state);
// The columns share the list's width: a name that would be cut gets the
// room first, then a size, and the path column what is left. Room for the
// vertical scroll bar is kept while there is none, so that rows added later
// bring no horizontal one.
void FitColumns(CompressDialogState& state);
// Growing to its translations keeps the dialog centred where it was, which
// can push an edge off the screen: move it back onto its monitor's work area.
void KeepOnItsMonitor(HWND window);

// The code of the selected format; "zip" when nothing is selected (always so
// in the adding mode, whose format list is an empty placeholder).
std::wstring SelectedFormat(const CompressDialogState& state);
void AddItems(CompressDialogState& state, const std::vector<std::wstring>& paths);
// The list's rows and the size summary from the items.
void RefreshItems(CompressDialogState& state);
// The level list for the selected format, keeping the level chosen.
void FillLevels(CompressDialogState& state);
void SelectLevel(CompressDialogState& state, std::int32_t level);
void UpdateEncryptionChoice(CompressDialogState& state);
// The defaults of a new archive from the settings store.
void ApplyStoredDefaults(CompressDialogState& state);
// WM_COMMAND from a control.
void OnCommand(CompressDialogState& state, int id, int notification);

}  // namespace qbzip::compress_dialog
