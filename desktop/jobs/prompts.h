// Small questions asked in the middle of a job or a window command: an
// archive's password ("QBZipPwDlg"), a line of text such as a new name
// ("QBZipTextDlg"), what to do with dropped files (a task dialog), and the
// auto-layout every dialog built in code runs so that translations fit.
//
// Every prompt is modal: it runs its own message loop (dispatching for every
// window of the thread, so the main window keeps painting) and returns when
// its window is gone. Its owner (OwnerWindow: the given one, else the main
// window) is disabled meanwhile, so the main window cannot be closed under a
// job that waits for an answer. A quit message that arrives while a prompt is
// up ends the prompt unconfirmed and is posted again for the program's loop.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "desktop/jobs/prompt_text.h"

namespace qbzip {

// "<name>" is locked, enter its password. `name` is the archive's display
// name (FileNameOfPath of its path). The password comes back exactly as typed,
// spaces kept; OK on an empty field gives { true, "" } and the caller decides.
// The text is a secret: callers wipe it when done (WipePromptText).
PromptResult AskPassword(const std::wstring& name, HWND owner);

// A line of text. Title and message are shown as given (callers translate
// them). The field starts with `initial`, selected whole, or with
// `selectStem` up to its last "." (unless that is its first character). The
// answer is cleaned (CleanPromptText); nothing left counts as not confirmed.
PromptResult AskText(const std::wstring& title, const std::wstring& message, const std::wstring& initial,
                     bool selectStem, HWND owner);

// AskText for renaming an entry: its stem is selected.
PromptResult AskNewName(const std::wstring& current, HWND owner);

// What to do with `count` items dropped on the window while `openName` is
// open: 1 open the dropped archive (offered with offerOpen), 2 make a new
// archive of them (always offered), 3 add them to the open archive (offered
// with offerAdd, and then the default); 0 when cancelled or failed.
std::int32_t AskDropAction(HWND owner, const std::wstring& openName, std::int32_t count, bool offerOpen,
                           bool offerAdd);

// Fits a dialog built in code to its translated texts: widens labels and
// buttons to their text, grows word-wrapped labels downwards, moves what lies
// beside or below them, grows the window (keeping it centred where it was)
// and keeps OK (id 1) and Cancel (id 2) at the right edge; in a right-to-left
// language every label, button and edit reads right to left. Call it once,
// after every control has its font and text, before the dialog runs; every
// dialog passes a margin of 8.
void AutoLayoutDialog(HWND window, std::int32_t margin);

// Before a password field goes: its characters are overwritten in place and
// its undo copy dropped, so the control frees no buffer that still holds them.
void BlankSecretEdit(HWND edit);

// The window procedure of "QBZipPwDlg" and "QBZipTextDlg".
LRESULT CALLBACK PromptWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace qbzip
