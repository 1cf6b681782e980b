#include "desktop/jobs/prompts.h"

#include <commctrl.h>

#include <vector>

#include "catalogue/translator.h"
#include "desktop/jobs/dialog_frame.h"
#include "desktop/jobs/main_window_handles.h"
#include "desktop/jobs/win32_handles.h"

namespace qbzip {
namespace {

constexpr wchar_t kPasswordClass[] = L"QBZipPwDlg";
constexpr wchar_t kTextClass[] = L"QBZipTextDlg";

// What the window procedure of a prompt works on; lives on the stack of the
// prompt's call and reaches the window as its creation parameter.
struct PromptState {
  PromptResult* result = nullptr;
  HWND edit = nullptr;
  OwnerDisabled* ownerHold = nullptr;
  bool secret = false;  // the edit holds a password
  bool done = false;    // the window is gone
};

// The edit's whole text. The buffer the text passes through is wiped, so a
// password is left in memory only where the caller keeps it.
std::wstring ReadEditText(HWND edit) {
  const int length = GetWindowTextLengthW(edit);
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(edit, buffer.data(), length + 1);
  std::wstring text(buffer.data(), copied > 0 ? static_cast<std::size_t>(copied) : 0);
  SecureZeroMemory(buffer.data(), buffer.size() * sizeof(wchar_t));
  return text;
}

// Ends the prompt: the owner comes back first, so Windows hands activation to
// it, not to some other program's window.
void FinishPrompt(HWND window, PromptState* state) {
  if (state->secret && state->edit != nullptr) BlankSecretEdit(state->edit);
  if (state->ownerHold != nullptr) state->ownerHold->Release();
  DestroyWindow(window);
}

struct PromptLayout {
  const wchar_t* className;
  int width;  // outer width; the message and edit span it less 2 x 16 and the frame
  bool secret;
};

PromptResult RunPrompt(const PromptLayout& layout, const std::wstring& title, const std::wstring& message,
                       const std::wstring& initial, bool selectStem, HWND owner) {
  PromptResult result;
  RegisterJobWindowClass(layout.className, PromptWndProc);
  const HWND parent = OwnerWindow(owner);
  PromptState state;
  state.result = &result;
  state.secret = layout.secret;
  HWND window = CreateWindowExW(JobWindowExStyle(parent), layout.className, title.c_str(),
                                WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, layout.width, 184, parent,
                                nullptr, GetModuleHandleW(nullptr), &state);
  if (window == nullptr) return result;
  const UINT dpi = WindowDpi(window);
  SetWindowPos(window, nullptr, 0, 0, ScaleToDpi(layout.width, dpi), ScaleToDpi(184, dpi),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const UniqueGdiObject fontHolder(CreateUiFont(14, dpi));
  const auto font = static_cast<HFONT>(fontHolder.get());
  const int inner = layout.width - 48;  // 352 in the password prompt, 392 in the text prompt
  // The message names an archive: "&" is text, and a long name without
  // spaces breaks inside the label (as an edit control breaks it) instead of
  // running out of it.
  CreateChild(window, L"STATIC", message.c_str(), SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, 16, 10, inner, 40, 0,
              font, dpi);
  // The text prompt asks for a file or folder name.
  DWORD editStyle = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | (layout.secret ? ES_PASSWORD : PathFieldAlignment());
  state.edit = CreateChild(window, L"EDIT", layout.secret ? L"" : initial.c_str(), editStyle, 16, 56, inner, 24,
                           0, font, dpi);
  if (!layout.secret) KeepPathLeftToRight(state.edit);
  CreateChild(window, L"BUTTON", Translate(L"확인"), BS_DEFPUSHBUTTON | WS_TABSTOP, inner - 152, 94, 80, 26, IDOK,
              font, dpi);
  CreateChild(window, L"BUTTON", Translate(L"취소"), BS_PUSHBUTTON | WS_TABSTOP, inner - 64, 94, 80, 26, IDCANCEL,
              font, dpi);
  AutoLayoutDialog(window, 8);

  OwnerDisabled ownerHold(parent);
  state.ownerHold = &ownerHold;
  ShowWindow(window, SW_SHOW);
  SetFocus(state.edit);
  if (!layout.secret) {
    SendMessageW(state.edit, EM_SETSEL, 0, static_cast<LPARAM>(StemSelectionEnd(initial, selectStem)));
  }

  // Runs until the window is gone. A quit message (the program is ending)
  // closes the prompt unconfirmed and goes back on the queue for the
  // program's own loop.
  while (!state.done) {
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      FinishPrompt(window, &state);
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      result = PromptResult{};
      break;
    }
    if (IsDialogMessageW(window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return result;
}

}  // namespace

void BlankSecretEdit(HWND edit) {
  const int length = GetWindowTextLengthW(edit);
  if (length > 0) {
    // Same length, so the control keeps its buffer and overwrites it.
    std::wstring blanks(static_cast<std::size_t>(length), L' ');
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(blanks.c_str()));
  }
  SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
}

LRESULT CALLBACK PromptWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return KeepCreateParam(window, lParam);
  auto* state = reinterpret_cast<PromptState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_COMMAND:
      if (state == nullptr) return 0;
      if (LOWORD(wParam) == IDOK) {
        state->result->text = ReadEditText(state->edit);
        state->result->ok = true;
        FinishPrompt(window, state);
      } else if (LOWORD(wParam) == IDCANCEL) {
        FinishPrompt(window, state);
      }
      return 0;
    case WM_CLOSE:
      if (state != nullptr) FinishPrompt(window, state);
      return 0;
    case WM_CTLCOLORSTATIC:
      return StaticOnWindowColour(wParam);
    case WM_DESTROY:
      if (state != nullptr) state->done = true;
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

PromptResult AskPassword(const std::wstring& name, HWND owner) {
  const std::wstring message = FormatTranslated(L"\"%ls\" 은(는) 잠겨 있습니다. 비밀번호를 입력하세요.", name.c_str());
  return RunPrompt({kPasswordClass, 400, true}, Translate(L"Quorbit Zip — 비밀번호 필요"), message, L"", false,
                   owner);
}

PromptResult AskText(const std::wstring& title, const std::wstring& message, const std::wstring& initial,
                     bool selectStem, HWND owner) {
  PromptResult result = RunPrompt({kTextClass, 440, false}, title, message, initial, selectStem, owner);
  if (result.ok) {
    result.text = CleanPromptText(result.text);
    result.ok = !result.text.empty();
  }
  return result;
}

PromptResult AskNewName(const std::wstring& current, HWND owner) {
  return AskText(Translate(L"Quorbit Zip — 이름 바꾸기"), Translate(L"새 이름을 입력하세요."), current, true, owner);
}

std::int32_t AskDropAction(HWND owner, const std::wstring& openName, std::int32_t count, bool offerOpen,
                           bool offerAdd) {
  TASKDIALOG_BUTTON radios[3];
  UINT radioCount = 0;
  if (offerOpen) radios[radioCount++] = {2001, Translate(L"압축 파일 열기\n끌어온 압축파일을 이 창에서 엽니다")};
  radios[radioCount++] = {2002, Translate(L"새로 압축하기\n끌어온 것으로 새 압축파일을 만듭니다")};
  if (offerAdd) radios[radioCount++] = {2003, Translate(L"현재 파일에 추가하기\n지금 열어 둔 압축파일 안에 넣습니다")};
  const std::wstring countText = std::to_wstring(count);
  // The dialog does not wrap inside a long name: it would be clipped. The
  // name, shortened to fit a line, stands on a line of its own (every
  // translation ends with it), so that it is never broken across two.
  const std::wstring shownName = L"\n" + MiddleShortened(openName, 40);
  std::wstring content =
      FormatTranslated(L"끌어온 항목 %ls개 · 열어 둔 파일: %ls", countText.c_str(), shownName.c_str());
  for (std::size_t at = content.find(L" \n"); at != std::wstring::npos; at = content.find(L" \n"))
    content.erase(at, 1);

  TASKDIALOGCONFIG config = {};
  config.cbSize = sizeof(config);
  config.hwndParent = OwnerWindow(owner);
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW |
                   (IsRightToLeft() ? TDF_RTL_LAYOUT : 0);
  config.dwCommonButtons = TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON;
  config.pszWindowTitle = Translate(L"Quorbit Zip — 작업 선택");
  config.pszMainIcon = TD_INFORMATION_ICON;
  config.pszMainInstruction = Translate(L"원하는 작업을 선택하세요.");
  config.pszContent = content.c_str();
  config.cRadioButtons = radioCount;
  config.pRadioButtons = radios;
  config.nDefaultRadioButton = offerAdd ? 2003 : 2002;

  int button = 0;
  int radio = 0;
  if (FAILED(TaskDialogIndirect(&config, &button, &radio, nullptr)) || button != IDOK) return 0;
  if (radio == 2001) return 1;
  if (radio == 2003) return 3;
  return 2;
}

}  // namespace qbzip
