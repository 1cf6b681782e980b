// The main window's frame: its controls, fonts and menu bar made at
// WM_CREATE, the owner-drawn toolbar, the layout at any DPI, the list
// settings and the fitted columns. The arithmetic is main_window_layout.
#include "desktop/window/main_window.h"

#include <commctrl.h>
#include <shellapi.h>
#include <uxtheme.h>

#include <algorithm>

#include "catalogue/translator.h"
#include "desktop/jobs/progress_window.h"
#include "desktop/jobs/settings_store.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/window/entry_list.h"
#include "desktop/window/main_window_layout.h"

namespace qbzip {

namespace {

// A COLORREF keeps red in its lowest byte: 0xC9631E is red 1E, green 63, blue C9.
constexpr COLORREF kBandColour = 0xFFFAF7;
constexpr COLORREF kPressedColour = 0xFFEBDC;
constexpr COLORREF kHoverColour = 0xFFF1E9;
constexpr COLORREF kGlyphColour = 0xC9631E;
constexpr COLORREF kLabelColour = 0x30241F;
// Bounds the cost of fitting: five cells a row make at most 15000 measurements. Rows past this
// don't influence the widths.
constexpr int kMaxMeasuredRows = 3000;

struct ToolbarEntry {
  int id;
  const wchar_t* label;
};
// Texts pass Translate where the buttons are made.
constexpr ToolbarEntry kToolbar[] = {
    {kCommandOpen, TextKey(L"열기")},        {kCommandExtract, TextKey(L"풀기")},     {kCommandNewArchive, TextKey(L"새로 압축")},
    {kCommandAddFiles, TextKey(L"파일 추가")}, {kCommandDelete, TextKey(L"파일 삭제")}, {kCommandTest, TextKey(L"테스트")},
    {kCommandSettings, TextKey(L"설정")}};

struct ColumnEntry {
  const wchar_t* header;
  int width;  // at 96 DPI, before fitting
  bool right;
};
// The position in this table is also the list's subitem number, the slot in ColumnWidths and the
// column passed to CellText. The loops over columns count to 5, so a new entry means changing them
// as well.
constexpr ColumnEntry kColumns[] = {
    {TextKey(L"이름"), 300, false}, {TextKey(L"압축 크기"), 90, true}, {TextKey(L"원본 크기"), 90, true}, {TextKey(L"형식"), 100, false},
    {TextKey(L"날짜"), 130, false}};

// Code points of the icon faces that CreateIconFont looks for. 0 means no glyph, and
// DrawToolbarButton then draws the label alone.
wchar_t GlyphOf(int id) {
  switch (id) {
    case kCommandOpen: return 0xE8E5;
    case kCommandNewArchive: return 0xE8F4;
    case kCommandAddFiles: return 0xE710;
    case kCommandTest: return 0xE73E;
    case kCommandExtract: return 0xE896;
    case kCommandSettings: return 0xE713;
    case kCommandDelete: return 0xE74D;
    default: return 0;
  }
}

UniqueFont MakeFont(int size, UINT dpi, const wchar_t* face) {
  return UniqueFont(CreateFontW(FontHeight(size, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, face));
}

// Needs state.window and state.dpi to be set. iconFont takes ownership of the handle and stays
// empty when no icon face is installed, which switches the toolbar to text-only buttons.
void MakeFrameFonts(MainWindowState& state) {
  state.uiFont = MakeFont(14, state.dpi, UiFontFace());
  state.smallFont = MakeFont(12, state.dpi, UiFontFace());
  state.iconFont.reset(CreateIconFont(state, 18));
}

void SetFont(HWND control, HFONT font) {
  if (control != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

// The UI font on every control that shows it (the list and tree take the
// list font from ApplyListSettings).
void SetFrameFonts(MainWindowState& state, bool alsoList) {
  HFONT font = state.uiFont.get();
  for (HWND control : {state.filterBox, state.status, state.bannerText, state.bannerAccept, state.bannerLater})
    SetFont(control, font);
  if (alsoList) SetFont(state.list, font);
  for (HWND button : state.toolbarButtons) SetFont(button, font);
}

// Children start with zero size at the origin; LayoutMainWindow gives them their place. For a
// child window the menu argument carries the control's id.
HWND MakeChild(MainWindowState& state, DWORD extendedStyle, const wchar_t* className, const wchar_t* text,
               DWORD style, int id) {
  return CreateWindowExW(extendedStyle, className, text, style, 0, 0, 0, 0, state.window,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

void InsertColumns(MainWindowState& state) {
  for (int c = 0; c < 5; ++c) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    column.fmt = kColumns[c].right ? LVCFMT_RIGHT : LVCFMT_LEFT;
    column.cx = ScaleLength(kColumns[c].width, state.dpi);
    column.pszText = const_cast<wchar_t*>(TranslateStatic(kColumns[c].header));
    column.iSubItem = c;
    SendMessageW(state.list, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
  }
}

// The call's return value is the system image list itself, and the path only serves to obtain it.
// The shell owns that list, so it must not be destroyed; LVS_SHAREIMAGELISTS keeps the list view
// from doing so.
void AttachSystemImageList(MainWindowState& state) {
  SHFILEINFOW info{};
  auto list = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(L"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  if (list == nullptr) return;
  state.systemImageList = list;
  SendMessageW(state.list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(list));
  SendMessageW(state.tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(list));
  SHFILEINFOW folder{};
  // Only the directory attribute matters here, so no folder of that name has to exist. On failure
  // folderIcon keeps its earlier value.
  if (SHGetFileInfoW(Translate(L"폴더"), FILE_ATTRIBUTE_DIRECTORY, &folder, sizeof folder,
                     SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON) != 0) {
    state.folderIcon = folder.iIcon;
  }
}

// The widest text of each column in the list's font (header or cells of
// the first rows; the names with their icon) and each header's own.
ColumnWidths WidestColumnTexts(const MainWindowState& state, HDC dc, ColumnWidths& headers) {
  ColumnWidths widest{};
  auto measure = [dc](const std::wstring& text) {
    SIZE size{};
    if (!text.empty()) GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return static_cast<int>(size.cx);
  };
  // Starts at 1: the name column's header isn't measured, so headers[0] stays 0 and that column's
  // width comes from its cells alone. With no rows it remains 0, and no icon width is added.
  for (int c = 1; c < 5; ++c) widest[c] = headers[c] = measure(TranslateStatic(kColumns[c].header));
  const std::size_t rows = std::min<std::size_t>(state.rows.size(), kMaxMeasuredRows);
  for (std::size_t i = 0; i < rows; ++i) {
    for (int c = 0; c < 5; ++c) widest[c] = std::max(widest[c], measure(CellText(state.rows[i], c)));
  }
  // A name is drawn after its icon.
  if (widest[0] > 0) widest[0] += GetSystemMetrics(SM_CXSMICON);
  return widest;
}

void Move(HWND control, const Box& box) {
  if (control != nullptr) MoveWindow(control, box.x, box.y, box.width, box.height, TRUE);
}

}  // namespace

// Runs once the window handle is in state.window, since the DPI and the parent of each child come
// from it.
void CreateMainWindowContents(MainWindowState& state) {
  state.dpi = GetDpiForWindow(state.window);
  if (state.dpi == 0) state.dpi = 96;
  MakeFrameFonts(state);
  state.backgroundBrush.reset(CreateSolidBrush(kBandColour));

  state.filterBox = MakeChild(state, WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
                              kFilterBoxId);
  SendMessageW(state.filterBox, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(Translate(L"검색")));
  // The table's order becomes the order in toolbarButtons, which is the order the layout places
  // them in.
  for (const ToolbarEntry& entry : kToolbar) AddToolbarButton(state, TranslateStatic(entry.label), entry.id);
  // With LVS_OWNERDATA the control stores no cell texts and asks its parent for them when drawing,
  // so rows are never inserted one by one.
  state.list = MakeChild(state, 0, WC_LISTVIEWW, L"",
                         WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS |
                             LVS_EDITLABELS | LVS_OWNERDATA,
                         kListId);
  SetWindowTheme(state.list, L"Explorer", nullptr);
  // TVS_NOHSCROLL takes away horizontal scrolling, which is why FitTreeWidth has to make the pane
  // wide enough for its items.
  state.tree = MakeChild(state, WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"",
                         WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS |
                             TVS_NOHSCROLL,
                         kTreeId);
  SetWindowTheme(state.tree, L"Explorer", nullptr);
  state.status = MakeChild(state, 0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, kStatusId);
  // The three banner controls are made without WS_VISIBLE, and the layout gives them a place only
  // while bannerKind is set.
  state.bannerText = MakeChild(state, 0, L"STATIC", L"", WS_CHILD, kBannerTextId);
  state.bannerAccept = MakeChild(state, 0, L"BUTTON", L"", WS_CHILD | BS_PUSHBUTTON, kBannerAcceptId);
  state.bannerLater = MakeChild(state, 0, L"BUTTON", Translate(L"나중에"), WS_CHILD | BS_PUSHBUTTON,
                                kBannerLaterId);

  // The columns must exist before ApplyListSettings, which ends by setting their widths. It also
  // gives the list its own font, so SetFrameFonts is told to leave the list out.
  AttachSystemImageList(state);
  InsertColumns(state);
  ApplyListSettings(state);
  SetFrameFonts(state, false);
  DragAcceptFiles(state.window, TRUE);
}

void OnMainWindowDpiChanged(MainWindowState& state, UINT dpi, const RECT& suggested) {
  // Stored first, because the fonts, the list settings and the layout all read state.dpi.
  state.dpi = dpi != 0 ? dpi : 96;
  state.uiFont.reset();
  state.smallFont.reset();
  state.iconFont.reset();
  MakeFrameFonts(state);
  SetFrameFonts(state, true);
  ApplyListSettings(state);
  SetWindowPos(state.window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOACTIVATE | SWP_NOZORDER);
  // Called explicitly because Windows sends no WM_SIZE when the suggested rectangle leaves the
  // size as it was, while the new fonts still need a new layout.
  LayoutMainWindow(state);
  InvalidateRect(state.window, nullptr, TRUE);
}

// Runs top down: the toolbar, the filter box beside it, the banner row, then the panes in what the
// status bar leaves. It ends in SetupListColumns, which calls back here when the width the columns
// need has changed. That settles, because the needed width comes from texts, settings and DPI and
// not from the list's current size, so the second pass finds it unchanged.
void LayoutMainWindow(MainWindowState& state) {
  if (state.window == nullptr) return;
  RECT client{};
  GetClientRect(state.window, &client);
  const int width = client.right;
  const int height = client.bottom;

  // Measured in the font the label is drawn in: the small one under an
  // icon, the UI font on the text-only buttons (measuring those in the small
  // font would clip their labels).
  HFONT labelFont = state.iconFont ? state.smallFont.get() : state.uiFont.get();
  // Index i in the widths, the boxes and toolbarButtons refers to the same button.
  std::vector<int> labelWidths;
  for (HWND button : state.toolbarButtons) labelWidths.push_back(WindowTextWidth(button, labelFont));
  const std::vector<Box> buttons = ToolbarButtonBoxes(labelWidths, state.dpi);
  for (std::size_t i = 0; i < buttons.size(); ++i) Move(state.toolbarButtons[i], buttons[i]);
  state.toolbarRight = buttons.empty() ? 0 : buttons.back().x + buttons.back().width;
  Move(state.filterBox, FilterBoxBox(width, state.dpi, state.toolbarRight));

  int bannerRowHeight = 0;
  if (state.bannerKind != kNoBanner) {
    const int acceptWidth = WindowTextWidth(state.bannerAccept, state.uiFont.get());
    const int laterWidth = WindowTextWidth(state.bannerLater, state.uiFont.get());
    // Laid out twice: the first pass yields the text's width, and the second takes the height the
    // text wraps to at that width.
    BannerBoxes row = BannerRow(width, acceptWidth, laterWidth, state.dpi);
    // A long translation wraps to more lines than the row's usual height holds.
    row = BannerRow(width, acceptWidth, laterWidth, state.dpi,
                    WrappedTextHeight(state.bannerText, state.uiFont.get(), row.text.width));
    Move(state.bannerText, row.text);
    Move(state.bannerAccept, row.accept);
    Move(state.bannerLater, row.later);
    bannerRowHeight = row.rowHeight;
  }

  int statusHeight = 0;
  if (state.status != nullptr) {
    // A status bar places itself at the bottom of its parent on WM_SIZE, whatever size is passed.
    // Its height is therefore read back from the window afterwards.
    SendMessageW(state.status, WM_SIZE, SIZE_RESTORED, 0);
    SetStatusParts(state);
    RECT bar{};
    GetWindowRect(state.status, &bar);
    statusHeight = bar.bottom - bar.top;
  }
  const PaneBoxes panes =
      Panes(width, height, statusHeight, bannerRowHeight, state.treeWidth, state.dpi, state.listWidthNeeded);
  Move(state.tree, panes.tree);
  Move(state.list, panes.list);
  SetupListColumns(state);
}

// Walks the items whose ancestors are all expanded, including those scrolled out of view, and
// takes the rightmost text edge. The layout runs again only if the fitted width differs from the
// stored one, which keeps repeated calls cheap.
void FitTreeWidth(MainWindowState& state) {
  if (state.tree == nullptr) return;
  int widest = 0;
  auto item = reinterpret_cast<HTREEITEM>(SendMessageW(state.tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  while (item != nullptr) {
    RECT rect{};
    // TRUE asks for the text's rectangle only. Its right edge is in client coordinates, so it
    // already covers indentation and icon.
    if (TreeView_GetItemRect(state.tree, item, &rect, TRUE))
      widest = std::max(widest, static_cast<int>(rect.right));
    item = reinterpret_cast<HTREEITEM>(
        SendMessageW(state.tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, reinterpret_cast<LPARAM>(item)));
  }
  RECT window{};
  RECT client{};
  GetWindowRect(state.tree, &window);
  GetClientRect(state.tree, &client);
  // Whatever the window has beyond its client area: the border and, while shown, the vertical
  // scroll bar.
  const int frame = (window.right - window.left) - client.right;
  const int wanted = FittedTreeWidth(widest, frame, GetSystemMetrics(SM_CXVSCROLL), state.dpi);
  if (wanted == state.treeWidth) return;
  state.treeWidth = wanted;
  LayoutMainWindow(state);
}

void ApplyListSettings(MainWindowState& state) {
  if (state.list == nullptr) return;
  // Double-buffered also in a mirrored (right-to-left) window, where Windows
  // draws the buffer mirrored like the list. Wine draws its buffer left to
  // right and blits it mirrored, so under Wine an Arabic list shows its
  // glyphs reversed; that is Wine's drawing, not the list's layout.
  DWORD extended = LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT;
  if (ReadSettingDword(L"setGrid", 0) != 0) extended |= LVS_EX_GRIDLINES;
  // The full mask replaces every extended style, so grid lines disappear again once setGrid is 0.
  SendMessageW(state.list, LVM_SETEXTENDEDLISTVIEWSTYLE, ~0u, extended);

  // Moved aside rather than overwritten, since assigning to listFont would delete a font both
  // controls still hold.
  UniqueFont previous = std::move(state.listFont);
  state.listFont = MakeFont(ListFontSize(ReadSettingDword(L"setListPt", 12)), state.dpi, UiFontFace());
  HFONT font = state.listFont ? state.listFont.get() : state.uiFont.get();
  SetFont(state.list, font);
  SetFont(state.tree, font);
  previous.reset();  // only once no control uses it

  FitTreeWidth(state);
  // FitTreeWidth reaches the columns only when the tree's width changes, so they are fitted here
  // for the other case.
  SetupListColumns(state);
  InvalidateRect(state.list, nullptr, TRUE);
}

void SetupListColumns(MainWindowState& state) {
  if (state.list == nullptr) return;
  RECT client{};
  GetClientRect(state.list, &client);
  // The list has no width until its first layout, so there is nothing to fit yet.
  if (client.right < 1) return;
  ColumnWidths widest{}, headers{};
  {
    // The block ends the use of the DC before the relayout below, which enters this function
    // again.
    WindowDc dc(state.list);
    if (!dc) return;
    const SelectedObject font(dc.get(), state.listFont ? state.listFont.get() : state.uiFont.get());
    widest = WidestColumnTexts(state, dc.get(), headers);
  }

  const bool showSizes = ReadSettingDword(L"setColSize", 1) != 0;
  const bool showType = ReadSettingDword(L"setColType", 1) != 0;
  const int scrollBar = GetSystemMetrics(SM_CXVSCROLL);
  // Wider texts (another folder, a language with long headers) may need the
  // tree to give way; the layout then comes back here with the list resized.
  const int needed = ColumnsWidthNeeded(widest, showSizes, showType, scrollBar, state.dpi, headers);
  if (needed != state.listWidthNeeded) {
    state.listWidthNeeded = needed;
    LayoutMainWindow(state);
    return;
  }
  const ColumnWidths widths = FitColumns(client.right, widest, showSizes, showType, scrollBar, state.dpi, headers);
  // The message takes the width as a signed 16-bit value in which negative numbers have special
  // meanings, hence the range 0 to 0x7FFF. A width of 0 hides the column.
  for (int c = 0; c < 5; ++c)
    SendMessageW(state.list, LVM_SETCOLUMNWIDTH, c, MAKELPARAM(std::clamp(widths[c], 0, 0x7FFF), 0));
}

void SetStatusParts(MainWindowState& state) {
  if (state.status == nullptr) return;
  // A right edge of -1 extends the part to the bar's end.
  int rightEdge = -1;
  SendMessageW(state.status, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&rightEdge));
}

// Handle and id are appended together, so both vectors keep the same indexes, and a button that
// couldn't be made enters neither. The subclass keeps a pointer to state, which must therefore
// outlive the button.
HWND AddToolbarButton(MainWindowState& state, const wchar_t* text, int id) {
  HWND button = MakeChild(state, 0, L"BUTTON", text, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, id);
  if (button == nullptr) return nullptr;
  SetWindowSubclass(button, ToolbarHoverProc, 1, reinterpret_cast<DWORD_PTR>(&state));
  state.toolbarButtons.push_back(button);
  state.toolbarIds.push_back(id);
  return button;
}

void DrawToolbarButton(MainWindowState& state, const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT rect = item.rcItem;
  // Pressed wins over hover, as the pointer is normally over a button being pressed.
  const COLORREF background = (item.itemState & ODS_SELECTED) != 0 ? kPressedColour
                              : item.hwndItem == state.hoverButton ? kHoverColour
                                                                   : kBandColour;
  UniqueBrush brush(CreateSolidBrush(background));
  FillRect(dc, &rect, brush.get());
  SetBkMode(dc, TRANSPARENT);

  wchar_t label[64] = {};
  GetWindowTextW(item.hwndItem, label, 64);
  const UINT reading = IsRightToLeft() ? DT_RTLREADING : 0;
  const wchar_t glyph = GlyphOf(static_cast<int>(item.CtlID));
  if (state.iconFont && glyph != 0) {
    // The icon sits at the bottom of the top 32 units and the label starts at 34, which leaves a
    // small gap at any DPI.
    RECT glyphRect{rect.left, rect.top, rect.right, rect.top + ScaleLength(32, state.dpi)};
    {
      const SelectedObject font(dc, state.iconFont.get());
      SetTextColor(dc, kGlyphColour);
      DrawTextW(dc, &glyph, 1, &glyphRect, DT_SINGLELINE | DT_BOTTOM | DT_CENTER);
    }
    RECT labelRect{rect.left, rect.top + ScaleLength(34, state.dpi), rect.right, rect.bottom};
    const SelectedObject font(dc, state.smallFont.get());
    SetTextColor(dc, kLabelColour);
    DrawTextW(dc, label, -1, &labelRect, DT_CENTER | DT_SINGLELINE | reading);
  } else {
    const SelectedObject font(dc, state.uiFont.get());
    SetTextColor(dc, kLabelColour);
    DrawTextW(dc, label, -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | reading);
  }
  // Drawn last, over the finished button: DrawFocusRect inverts what is already there.
  if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(dc, &rect);
}

// Keeps hoverButton on the button under the pointer and repaints those whose look changes. If the
// pointer goes straight from one button to the next, the new one takes over on its first move; a
// late leave message from the old one then fails the hoverButton test and can't clear it.
LRESULT CALLBACK ToolbarHoverProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                  DWORD_PTR stateRecord) {
  auto* state = reinterpret_cast<MainWindowState*>(stateRecord);
  if (message == WM_MOUSEMOVE && state->hoverButton != button) {
    const HWND previous = state->hoverButton;
    state->hoverButton = button;
    // Windows tracks a leave just once per request, so it is asked for again each time the hover
    // moves to a button.
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, button, 0};
    TrackMouseEvent(&track);
    if (previous != nullptr) InvalidateRect(previous, nullptr, FALSE);
    InvalidateRect(button, nullptr, FALSE);
  } else if (message == WM_MOUSELEAVE && state->hoverButton == button) {
    state->hoverButton = nullptr;
    InvalidateRect(button, nullptr, FALSE);
  } else if (message == WM_NCDESTROY) {
    // The subclass has to be removed before the window is gone, and this is the last message it
    // receives.
    RemoveWindowSubclass(button, ToolbarHoverProc, 1);
  }
  return DefSubclassProc(button, message, wParam, lParam);
}

// Returns a font the caller owns. CreateFontW succeeds for a missing face as well, so each
// candidate is selected and the name of the face really in use is compared.
HFONT CreateIconFont(const MainWindowState& state, int size) {
  WindowDc dc(state.window);
  if (!dc) return nullptr;
  for (const wchar_t* face : {L"Segoe Fluent Icons", L"Segoe MDL2 Assets"}) {
    UniqueFont font = MakeFont(size, state.dpi, face);
    if (!font) continue;
    wchar_t actual[32] = {};
    {
      // The block puts the old font back first, because a font must not be deleted while it is
      // selected in a DC.
      const SelectedObject selected(dc.get(), font.get());
      GetTextFaceW(dc.get(), 32, actual);
    }
    // The system substitutes another face for a missing one.
    if (lstrcmpiW(actual, face) == 0) return font.release();
  }
  return nullptr;
}

int WrappedTextHeight(HWND window, HFONT font, int width) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0 || width <= 0) return 0;
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  // Cut to the count really copied, since the length reported beforehand may be larger than the
  // text.
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
  WindowDc dc(window);
  if (!dc) return 0;
  const SelectedObject selected(dc.get(),
                                font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  // With DT_CALCRECT nothing is drawn; the bottom edge moves down to fit the wrapped lines, and
  // the height is read from it.
  RECT rect{0, 0, width, 0};
  // As a static draws its text: wrapped at words, tabs expanded.
  DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &rect,
            DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
  return rect.bottom - rect.top;
}

// An empty text or a missing DC gives 0. DT_SINGLELINE ignores line breaks, so the result is the
// width of the whole text on one line.
int WindowTextWidth(HWND window, HFONT font) {
  wchar_t text[128] = {};
  const int length = GetWindowTextW(window, text, 128);
  if (length <= 0) return 0;
  WindowDc dc(window);
  if (!dc) return 0;
  const SelectedObject selected(dc.get(),
                                font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  RECT rect{};
  DrawTextW(dc.get(), text, length, &rect, DT_CALCRECT | DT_SINGLELINE);
  return rect.right - rect.left;
}

}  // namespace qbzip
