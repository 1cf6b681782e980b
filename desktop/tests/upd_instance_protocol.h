// How the multi-process close test drives its instances (upd_instance.cpp):
// kInstanceCommandMessage posted (or, for the questions, sent) to an
// instance's main window, wParam the command, lParam its argument. Posted
// messages are taken in order, also by a dialog's loop running below, so a
// command has taken effect once the kAcknowledge posted after it is counted.
#pragma once

#include <windows.h>

namespace qbzip::testing_support {

inline constexpr const wchar_t* kInstanceMainClass = L"QbUpdTestInstance";
inline constexpr UINT kInstanceCommandMessage = WM_APP + 50;

enum class InstanceCommand : WPARAM {
  kOpenProgress = 1,  // a job progress window (raises the busy count)
  kCloseProgress,
  kEditLabel,         // the list's label editor on row 0
  kEndLabelEdit,
  kShowMessageBox,    // a message box of the main window
  kShowSettings,      // the settings dialog, modal over the main window
  kEndModal,          // ends the message box or the settings dialog
  kHang,              // the UI thread sleeps lParam milliseconds
  kReport,            // sent: low word busy queries, high word close requests that reached the spy
  kAcknowledge,       // posted after a command: counts one more acknowledgement
  kAcknowledged,      // sent: the acknowledgements so far
};

}  // namespace qbzip::testing_support
