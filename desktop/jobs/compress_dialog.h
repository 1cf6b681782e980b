// The new-archive dialog ("QBZipNewDlg"): what to compress, the output name,
// format, level, ZIP encryption, password, piece size and what happens
// afterwards. In the adding mode it collects files to add to the archive
// open in the main window, into the folder shown there.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/jobs/compress_plan.h"
#include "desktop/jobs/compress_run.h"

namespace qbzip {

inline constexpr const wchar_t* kCompressDialogClass = L"QBZipNewDlg";

// Control ids of the dialog.
enum CompressDialogControl : int {
  kNewDlgList = 2001,
  kNewDlgAddFiles = 2002,
  kNewDlgAddFolder = 2003,
  kNewDlgRemove = 2004,
  kNewDlgName = 2005,
  kNewDlgBrowseName = 2006,
  kNewDlgFormat = 2007,
  kNewDlgLevel = 2008,
  kNewDlgPassword = 2009,
  kNewDlgConfirm = 2010,
  kNewDlgTestAfter = 2011,
  kNewDlgDeleteAfter = 2012,
  kNewDlgOnePerItem = 2013,
  kNewDlgStatus = 2014,
  kNewDlgStart = 2015,
  kNewDlgCancel = 2016,
  kNewDlgEncryption = 2017,
  kNewDlgSummary = 2018,
  kNewDlgSplit = 2019,
  kNewDlgSplitCustom = 2020,
};

// What the folder picker gave: nothing (cancelled), a folder, or a folder
// whose path could not be read.
struct FolderPick {
  bool chosen = false;
  bool readable = false;
  std::wstring path;
};

// The system's file, folder and save pickers; tests put their own in.
struct CompressPickers {
  std::function<std::vector<std::wstring>(HWND owner)> openFiles;  // empty: cancelled
  std::function<FolderPick(HWND owner)> browseFolder;
  std::function<std::optional<std::wstring>(HWND owner, const std::wstring& initial)> saveFile;
};
CompressPickers SystemCompressPickers();

// Runs the dialog modally and returns the request the user confirmed (it
// passed BuildCompressJob), or nothing when the dialog was closed otherwise.
std::optional<CompressRequest> AskCompressRequest(const std::vector<std::wstring>& paths, bool createNew,
                                                  const std::wstring& appendTarget,
                                                  const std::wstring& appendPassword, HWND owner,
                                                  const std::wstring& appendPrefix, const CompressPickers& pickers);

// The dialog with the system's pickers, then RunCompressJob on what was
// confirmed; { 1, empty, empty } when nothing was. The owner is not disabled
// here: a caller that must keep its window from being used disables it.
CompressOutcome ShowCompressDialog(const std::vector<std::wstring>& paths, bool createNew,
                                   const std::wstring& appendTarget, const std::wstring& appendPassword,
                                   HWND owner, const std::wstring& appendPrefix);

// The start with paths that are not one archive: the dialog without owner.
std::int32_t NewArchiveFromPaths(const std::vector<std::wstring>& paths, bool createNew,
                                 const std::wstring& appendTarget, const std::wstring& appendPassword);

LRESULT CALLBACK CompressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace qbzip
