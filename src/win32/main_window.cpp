#include "win32/main_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <string>
#include <utility>

#include "win32/gui_font.h"
#include "win32/wide_text.h"
#include "win32/window_class.h"
#include "window/setup_dialog.h"
#include "window/window_description.h"

namespace vusk::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"VuskMainWindow";
constexpr int kFirstControlId = 1000;  // clear of IDOK and IDCANCEL, which the dialog keys send
constexpr UINT kOpenPortalItem = 1;  // the one item of a vendor box's context menu
// The widest a vendor box's tip may grow: room for the longest web form
// address after its words on one line, since an address has no blank to
// break at.
constexpr int kTooltipWidth = 640;
// The controls the window subclasses, told apart by their subclass id.
constexpr UINT_PTR kRadioSubclass = 1;
constexpr UINT_PTR kPathLabelSubclass = 2;

// The password hint's font as described, in the Chinese character set.
UniqueFont makeHintFont(const DpiScale& scale) {
  const window::HintFont& hint = window::passwordHintFont();
  LOGFONTW font{};
  font.lfHeight = -scale(hint.pixelHeight);  // negative: the characters' height, not the cell's
  font.lfWeight = hint.bold ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = GB2312_CHARSET;
  wcsncpy_s(font.lfFaceName, fromGb18030(hint.face).c_str(), _TRUNCATE);
  return UniqueFont(CreateFontIndirectW(&font));
}

COLORREF hintColour() {
  const window::HintFont& hint = window::passwordHintFont();
  return RGB(hint.red, hint.green, hint.blue);
}

struct ClassAndStyle {
  const wchar_t* windowClass;
  DWORD style;
  DWORD extendedStyle = 0;
};

// The system's control for a described one.
ClassAndStyle classAndStyleOf(const window::Control& control) {
  using window::ControlKind;
  using window::ControlRole;
  // A label is one line, cut off at its right edge with no ellipsis, and
  // vertically centred; "&" is a character like any other.
  constexpr DWORD label = SS_LEFTNOWORDWRAP | SS_CENTERIMAGE | SS_NOPREFIX;
  constexpr DWORD wrapping = BS_MULTILINE | BS_VCENTER;
  switch (control.kind) {
    case ControlKind::label:
      // The status label paints a send's progress itself; WS_CLIPSIBLINGS:
      // where it meets the path label, the path label is drawn.
      if (control.role == ControlRole::statusLabel) return {L"STATIC", SS_OWNERDRAW | SS_NOPREFIX | WS_CLIPSIBLINGS};
      if (control.role == ControlRole::pathLabel) return {L"STATIC", label | WS_BORDER};
      return {L"STATIC", label};
    case ControlKind::button: return {L"BUTTON", BS_PUSHBUTTON | BS_MULTILINE | WS_TABSTOP};
    // Not BS_AUTORADIOBUTTON: the window keeps the pair exclusive itself, so
    // that both stay Tab stops and the arrow keys do what the window says.
    case ControlKind::radioButton: return {L"BUTTON", BS_RADIOBUTTON | wrapping | WS_TABSTOP};
    case ControlKind::checkBox:
      // The indicator is greyed and only the program ticks it; a vendor box
      // toggles itself before it reports the click.
      if (control.role == ControlRole::connectionIndicator) return {L"BUTTON", BS_CHECKBOX | wrapping | WS_DISABLED};
      return {L"BUTTON", BS_AUTOCHECKBOX | wrapping | WS_TABSTOP};
    case ControlKind::lineEdit: return {L"EDIT", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE};
    // No ES_AUTOHSCROLL: lines break at the box's width; no scroll bars.
    case ControlKind::multiLineEdit:
      return {L"EDIT", ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_TABSTOP, WS_EX_CLIENTEDGE};
    // The set-up dialog's kinds: the main window has none of them.
    case ControlKind::passwordEdit:
    case ControlKind::comboBox:
    case ControlKind::noteLabel:
      break;
  }
  return {L"STATIC", label};
}

// The control's rectangle in its parent's client area.
RECT placeOf(HWND control) {
  RECT place{};
  GetWindowRect(control, &place);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
  return place;
}

// A tool of the vendor boxes' tooltip control, as TTM_ messages take it.
TTTOOLINFOW toolInfo(HWND owner, UINT_PTR id, UINT flags) {
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;  // understood by every version of the control
  tool.uFlags = flags;
  tool.hwnd = owner;
  tool.uId = id;
  return tool;
}

bool isArrowKey(WPARAM key) { return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN; }

bool isPressed(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// The path label's thin border in black. WS_BORDER keeps the room for it,
// but the system draws it in the window-frame colour, grey on current
// Windows and under wine.
void paintBlackBorder(HWND control) {
  RECT outer{};
  GetWindowRect(control, &outer);
  RECT inner{};
  GetClientRect(control, &inner);
  MapWindowPoints(control, nullptr, reinterpret_cast<POINT*>(&inner), 2);
  OffsetRect(&inner, -outer.left, -outer.top);
  OffsetRect(&outer, -outer.left, -outer.top);
  const HDC context = GetWindowDC(control);
  ExcludeClipRect(context, inner.left, inner.top, inner.right, inner.bottom);
  FillRect(context, &outer, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(control, context);
}

}  // namespace

MainWindow::MainWindow(DpiScale scale)
    : scale_(scale),
      guiFont_(makeGuiFont(scale_)),
      hintFont_(makeHintFont(scale_)) {
  registerProgramWindowClass(kWindowClass, &MainWindow::procedure);
  const int width = scale_(window::kOuterWidth);
  const int height = scale_(window::kOuterHeight);
  // Centred on the primary screen, in integer division.
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  // A fixed border, the system menu, minimise and close; no maximise.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  window_.reset(CreateWindowExW(0, kWindowClass, fromGb18030(window::windowTitle()).c_str(), style, left, top, width,
                                height, nullptr, nullptr, GetModuleHandleW(nullptr), this));
  icons_.setOn(window_.get());
  // The account set-up, also after the first run: at the end of the system menu.
  const HMENU systemMenu = GetSystemMenu(window_.get(), FALSE);
  AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(systemMenu, MF_STRING, kAccountSetupCommand, fromGb18030(window::setupMenuCaption()).c_str());
  buildControls();
  buildVendorTooltips();
  orderTabStops();
  SendMessageW(sampleRadio(), BM_SETCHECK, BST_CHECKED, 0);
}

MainWindow::~MainWindow() {
  // Messages of the window's own destruction find no MainWindow to call.
  if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

void MainWindow::buildControls() {
  int id = kFirstControlId;
  for (const window::Control& described : window::controls()) {
    const ClassAndStyle kind = classAndStyleOf(described);
    const window::Place place{scale_(described.place.left), scale_(described.place.top),
                              scale_(described.place.width), scale_(described.place.height)};
    const HWND control = CreateWindowExW(kind.extendedStyle, kind.windowClass, fromGb18030(described.caption).c_str(),
                                         WS_CHILD | WS_VISIBLE | kind.style, place.left, place.top, place.width,
                                         place.height, window_.get(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                         GetModuleHandleW(nullptr), nullptr);
    const bool hint = described.role == window::ControlRole::passwordHint;
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(hint ? hintFont_.get() : guiFont_.get()), FALSE);
    controls_.emplace(std::string(described.name), control);
    controlsByRole_.emplace(described.role, control);  // a vendor box: the first one's
    if (described.vendorRow) {
      vendorRowById_[id] = described.vendorRow;
      vendorBoxes_[static_cast<std::size_t>(described.vendorRow - 1)] = control;
    }
    if (described.role == window::ControlRole::statusLabel) statusLabel_.emplace(control);
    ++id;
  }
  // Windows' button control tells its parent BN_CLICKED when an unchecked
  // radio button gets the focus (Tab, an arrow key on a neighbour, the
  // window activated again), although nothing was chosen. Common controls 6
  // leave that out when asked (BM_SETDONTCLICK, Windows Vista on); other
  // implementations of the control do not know the request, so the window
  // also ignores a click that a radio button reports while it takes the
  // focus (controlProcedure, onCommand).
  for (const HWND radio : {sampleRadio(), falsePositiveRadio()}) {
    SendMessageW(radio, BM_SETDONTCLICK, TRUE, 0);
    SetWindowSubclass(radio, &MainWindow::controlProcedure, kRadioSubclass, 0);
  }
  SetWindowSubclass(pathLabel(), &MainWindow::controlProcedure, kPathLabelSubclass, 0);
  // No limit on what the user may type (an edit box's own is 32 KiB).
  SendMessageW(replyAddressEdit(), EM_SETLIMITTEXT, 0, 0);
  SendMessageW(extraMessageEdit(), EM_SETLIMITTEXT, 0, 0);
}

void MainWindow::buildVendorTooltips() {
  const INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&classes);
  // TTS_ALWAYSTIP: the tips show also while another window is active.
  tooltips_.reset(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_.get(), nullptr,
                                  GetModuleHandleW(nullptr), nullptr));
  // A tip of several lines breaks at its LFs only when it has a width.
  SendMessageW(tooltips_.get(), TTM_SETMAXTIPWIDTH, 0, scale_(kTooltipWidth));
  // Two tools per box, with the same text. A greyed box gets no mouse
  // input (its parent does), so one tool covers the box's rectangle on the
  // main window; while the box is enabled it takes the mouse itself, and
  // the other tool, on the box, shows the tip.
  wchar_t empty[] = L"";
  for (int row = 1; row <= vendors::kVendorCount; ++row) {
    for (TTTOOLINFOW& tool : vendorTools(row, empty)) {
      if (tool.hwnd == window_.get()) tool.rect = placeOf(vendorBox(row));
      SendMessageW(tooltips_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }
}

std::array<TTTOOLINFOW, 2> MainWindow::vendorTools(int row, wchar_t* text) const {
  const HWND box = vendorBox(row);
  std::array tools{toolInfo(window_.get(), vendorToolId(row), TTF_SUBCLASS),
                   toolInfo(box, reinterpret_cast<UINT_PTR>(box), TTF_IDISHWND | TTF_SUBCLASS)};
  for (TTTOOLINFOW& tool : tools) tool.lpszText = text;
  return tools;
}

void MainWindow::showVendorBox(int row, bool enabled, const std::wstring& tooltip, bool offersPortal) {
  const HWND box = vendorBox(row);
  if (!box) return;
  EnableWindow(box, enabled);
  vendorOffersPortal_[static_cast<std::size_t>(row - 1)] = offersPortal;
  std::wstring text = tooltip;  // the control copies it
  for (TTTOOLINFOW& tool : vendorTools(row, text.data()))
    SendMessageW(tooltips_.get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

int MainWindow::vendorRowOf(HWND control) const {
  if (!control) return 0;
  const auto found = std::find(vendorBoxes_.begin(), vendorBoxes_.end(), control);
  return found == vendorBoxes_.end() ? 0 : static_cast<int>(found - vendorBoxes_.begin()) + 1;
}

bool MainWindow::onContextMenu(HWND clicked, LPARAM position) {
  const bool fromKeyboard = GET_X_LPARAM(position) == -1 && GET_Y_LPARAM(position) == -1;
  if (fromKeyboard) {
    // Shift+F10 or the menu key: the box with the focus.
    int row = vendorRowOf(clicked);
    if (row == 0) row = vendorRowOf(GetFocus());
    if (row == 0) return false;
    showVendorMenu(row, std::nullopt);
    return true;
  }
  const POINT screenPoint{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
  int row = vendorRowOf(clicked);
  if (row == 0 && clicked == window_.get()) {
    // A click on a greyed box comes to the window: the box under the
    // cursor, greyed ones included.
    POINT client = screenPoint;
    ScreenToClient(window_.get(), &client);
    row = vendorRowOf(ChildWindowFromPointEx(window_.get(), client, CWP_SKIPINVISIBLE));
  }
  if (row == 0) return false;
  showVendorMenu(row, screenPoint);
  return true;
}

void MainWindow::showVendorMenu(int row, std::optional<POINT> screenPoint) {
  if (!vendorOffersPortal_[static_cast<std::size_t>(row - 1)]) return;
  POINT at{};
  if (screenPoint) {
    at = *screenPoint;
  } else {
    // From the keyboard: below the box, at its left edge.
    RECT box{};
    GetWindowRect(vendorBox(row), &box);
    at = {box.left, box.bottom};
  }
  const UniqueMenu menu(CreatePopupMenu());
  AppendMenuW(menu.get(), MF_STRING, kOpenPortalItem, fromGb18030(window::openVendorPortalCaption()).c_str());
  const BOOL chosen = TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0,
                                     window_.get(), nullptr);
  if (chosen == static_cast<BOOL>(kOpenPortalItem) && handlers_.vendorPortalChosen) handlers_.vendorPortalChosen(row);
}

void MainWindow::orderTabStops() {
  // Tab is the window's own (handleKeyboard), but the system's dialog keys
  // and accessibility tools walk the controls in their z-order: make it the
  // Tab order too, the labels, which never take the focus, after them.
  HWND previous = HWND_TOP;
  for (const window::Control* step : window::tabOrder()) {
    const HWND control = this->control(step->name);
    SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = control;
  }
  // Where two controls meet, the one the description puts on top (the path
  // label over the status label).
  for (const window::Control& described : window::controls())
    if (described.liesOnTop)
      SetWindowPos(control(described.name), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

HWND MainWindow::control(std::string_view name) const {
  const auto found = controls_.find(name);
  return found == controls_.end() ? nullptr : found->second;
}

HWND MainWindow::control(window::ControlRole role) const {
  const auto found = controlsByRole_.find(role);
  return found == controlsByRole_.end() ? nullptr : found->second;
}

HWND MainWindow::firstTabStop() const { return control(window::tabOrder().front()->name); }

HWND MainWindow::vendorBox(int row) const {
  if (row < 1 || row > vendors::kVendorCount) return nullptr;
  return vendorBoxes_[static_cast<std::size_t>(row - 1)];
}

void MainWindow::show() {
  ShowWindow(window_.get(), SW_SHOWNORMAL);
  UpdateWindow(window_.get());
  SetForegroundWindow(window_.get());
  lastFocus_ = firstTabStop();
  SetFocus(lastFocus_);
}

bool MainWindow::isOwnControl(HWND control) const {
  return control == window_.get() || (control && GetParent(control) == window_.get());
}

HWND MainWindow::otherRadio(HWND radio) const {
  if (radio == sampleRadio()) return falsePositiveRadio();
  if (radio == falsePositiveRadio()) return sampleRadio();
  return nullptr;
}

bool MainWindow::handleKeyboard(MSG& message) {
  if (message.message == WM_KEYDOWN && isOwnControl(message.hwnd)) {
    // Esc closes from every control, the multi-line box included.
    if (message.wParam == VK_ESCAPE) {
      requestClose();
      return true;
    }
    // Tab always moves on, also out of the multi-line box; a tab character
    // cannot be typed.
    if (message.wParam == VK_TAB && !isPressed(VK_CONTROL) && !isPressed(VK_MENU)) {
      moveFocus(!isPressed(VK_SHIFT));
      return true;
    }
    // Every arrow key on one of the two radio buttons selects and focuses
    // the other.
    if (isArrowKey(message.wParam)) {
      if (const HWND other = otherRadio(message.hwnd)) {
        selectKind(other);
        SetFocus(other);
        return true;
      }
    }
  }
  // The rest of a dialog's keyboard: Space on buttons and boxes, Enter that
  // presses nothing (it arrives as IDOK, which no control has).
  return IsDialogMessageW(window_.get(), &message) != 0;
}

void MainWindow::moveFocus(bool forward) {
  const auto order = window::tabOrder();
  const HWND focused = GetFocus();
  const auto count = static_cast<std::ptrdiff_t>(order.size());
  std::ptrdiff_t at = std::find_if(order.begin(), order.end(),
                                   [&](const window::Control* step) { return control(step->name) == focused; }) -
                      order.begin();
  // The next control that can take the focus: a box greyed for the kind
  // chosen is passed over, as a dialog passes over disabled controls.
  HWND target = nullptr;
  for (std::ptrdiff_t step = 0; step < count && !target; ++step) {
    at = at == count ? (forward ? 0 : count - 1) : (at + (forward ? 1 : count - 1)) % count;
    const HWND candidate = control(order[static_cast<std::size_t>(at)]->name);
    if (IsWindowEnabled(candidate) && IsWindowVisible(candidate)) target = candidate;
  }
  if (!target) return;
  SetFocus(target);
  // As a dialog does: a one-line edit box reached by Tab has its text selected.
  if (target == replyAddressEdit()) SendMessageW(target, EM_SETSEL, 0, -1);
}

void MainWindow::selectKind(HWND radio) {
  const bool changed = SendMessageW(radio, BM_GETCHECK, 0, 0) != BST_CHECKED;
  SendMessageW(radio, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(otherRadio(radio), BM_SETCHECK, BST_UNCHECKED, 0);
  // Told once both buttons show the new choice.
  if (changed && handlers_.kindChanged) handlers_.kindChanged();
}

void MainWindow::onCommand(int controlId, int notification) {
  if (notification != BN_CLICKED) return;
  if (const auto vendor = vendorRowById_.find(controlId); vendor != vendorRowById_.end()) {
    if (handlers_.vendorClicked) handlers_.vendorClicked(vendor->second);
    return;
  }
  const HWND source = GetDlgItem(window_.get(), controlId);
  auto run = [](const std::function<void()>& handler) {
    if (handler) handler();
  };
  if (source == sampleRadio() || source == falsePositiveRadio()) {
    // A choice is a click or Space, reported when the mouse button or the
    // key is let go, or an arrow key (handleKeyboard); never the focus
    // arriving. A mouse press that focuses the button may bring the
    // focus-time click too (ignored): the choice comes with the release.
    if (source != radioTakingFocus_) selectKind(source);
    return;
  }
  using window::ControlRole;
  if (source == control(ControlRole::browseButton)) run(handlers_.browseClicked);
  if (source == control(ControlRole::sendButton)) run(handlers_.sendClicked);
  if (source == control(ControlRole::copyButton)) run(handlers_.copyClicked);
  if (source == control(ControlRole::selectAllButton)) run(handlers_.selectAllClicked);
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self || !self->window_) return DefWindowProcW(window, message, wParam, lParam);
  return self->onMessage(message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::controlProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                              UINT_PTR subclassId, DWORD_PTR) {
  if (message == WM_NCDESTROY) RemoveWindowSubclass(control, &MainWindow::controlProcedure, subclassId);
  if (subclassId == kPathLabelSubclass && message == WM_NCPAINT) {
    paintBlackBorder(control);
    return 0;
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(GetParent(control), GWLP_USERDATA));
  if (subclassId == kRadioSubclass && message == WM_SETFOCUS && self) {
    // The focus-time notification comes from within the button's own
    // WM_SETFOCUS, sent to the window before that returns.
    const HWND outer = std::exchange(self->radioTakingFocus_, control);
    const LRESULT result = DefSubclassProc(control, message, wParam, lParam);
    self->radioTakingFocus_ = outer;
    return result;
  }
  return DefSubclassProc(control, message, wParam, lParam);
}

LRESULT MainWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      onCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CONTEXTMENU:
      if (onContextMenu(reinterpret_cast<HWND>(wParam), lParam)) return 0;
      break;
    case WM_CTLCOLORSTATIC: {
      // Labels and boxes: black (the hint red) on the face colour.
      const auto context = reinterpret_cast<HDC>(wParam);
      const auto control = reinterpret_cast<HWND>(lParam);
      SetTextColor(context, control == this->control(window::ControlRole::passwordHint) ? hintColour() : RGB(0, 0, 0));
      SetBkColor(context, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (statusLabel_ && item->hwndItem == statusLabel_->handle()) {
        statusLabel_->paint(*item);
        return TRUE;
      }
      break;
    }
    case WM_ACTIVATE:
      // The control that had the focus gets it back when the window does.
      if (LOWORD(wParam) == WA_INACTIVE) {
        if (const HWND focused = GetFocus(); focused && GetParent(focused) == window_.get()) lastFocus_ = focused;
      } else if (!HIWORD(wParam)) {
        SetFocus(lastFocus_ ? lastFocus_ : firstTabStop());
      }
      return 0;
    case WM_CLOSE:
      // The window stays until its owner takes it down: the close only
      // reports that the query agreed.
      if (!handlers_.closeQuery || handlers_.closeQuery()) {
        if (handlers_.closed) handlers_.closed();
      }
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == kAccountSetupCommand) {
        if (handlers_.accountSetupChosen) handlers_.accountSetupChosen();
        return 0;
      }
      break;
    case WM_QUERYENDSESSION:
      // The system asks whether the session may end: it may. Nothing ends
      // yet: another program may still refuse, and the log-off is then
      // cancelled with this one still running.
      return TRUE;
    case WM_ENDSESSION:
      // FALSE: the log-off was cancelled; the program runs on. TRUE: the
      // session ends, and the system may end the process as soon as this
      // returns, so the close's clean-up and the program's end happen here.
      // The session ends whatever the close query answers.
      if (wParam) {
        if (handlers_.closeQuery) handlers_.closeQuery();
        if (handlers_.sessionEnded) handlers_.sessionEnded();
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_.get(), message, wParam, lParam);
}

}  // namespace vusk::win32
