#include "win32/setup_dialog.h"

#include <shellapi.h>

#include <algorithm>
#include <string>
#include <utility>

#include "win32/gui_font.h"
#include "win32/wide_text.h"
#include "win32/window_class.h"
#include "wording/describe.h"

namespace vusk::win32 {

namespace {

using window::ControlKind;
using window::SetupRole;

constexpr wchar_t kWindowClass[] = L"VuskSetupDialog";
constexpr int kFirstControlId = 1000;  // clear of IDOK and IDCANCEL
// The note line's dark red: the provider's demand is easily missed.
constexpr COLORREF kNoteColour = RGB(128, 0, 0);
// How many items a dropped TLS list shows at most, in lines of the font.
constexpr int kDroppedItems = 4;
// Posted when the address field has lost the focus: the set-up is told once
// the focus has settled in the next field, which its look-up may grey.
constexpr UINT kAddressLeft = WM_APP + 1;

struct ClassAndStyle {
  const wchar_t* windowClass;
  DWORD style;
  DWORD extendedStyle = 0;
};

ClassAndStyle classAndStyleOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::label: return {L"STATIC", SS_LEFTNOWORDWRAP | SS_CENTERIMAGE | SS_NOPREFIX};
    case ControlKind::noteLabel: return {L"STATIC", SS_LEFT | SS_NOPREFIX};
    case ControlKind::button: return {L"BUTTON", BS_PUSHBUTTON | BS_MULTILINE | WS_TABSTOP};
    case ControlKind::lineEdit: return {L"EDIT", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE};
    case ControlKind::passwordEdit: return {L"EDIT", ES_AUTOHSCROLL | ES_PASSWORD | WS_TABSTOP, WS_EX_CLIENTEDGE};
    case ControlKind::comboBox: return {L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP};
    case ControlKind::checkBox:
    case ControlKind::radioButton:
    case ControlKind::multiLineEdit:
      break;  // the dialog has none
  }
  return {L"STATIC", SS_LEFT | SS_NOPREFIX};
}

void wipe(std::wstring& text) {
  SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
  text.clear();
}

std::span<const window::TlsChoice> choicesOf(SetupRole role) {
  return role == SetupRole::smtpTlsChoice ? window::smtpTlsChoices() : window::imapTlsChoices();
}

void selectMode(HWND combo, SetupRole role, mail::TlsMode mode) {
  const auto choices = choicesOf(role);
  const auto found =
      std::find_if(choices.begin(), choices.end(), [mode](const window::TlsChoice& c) { return c.mode == mode; });
  if (found != choices.end()) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(found - choices.begin()), 0);
}

mail::TlsMode modeOf(HWND combo, SetupRole role) {
  const auto choices = choicesOf(role);
  const auto index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (index < 0 || static_cast<std::size_t>(index) >= choices.size()) return choices.front().mode;
  return choices[static_cast<std::size_t>(index)].mode;
}

std::wstring portText(int port) { return port > 0 ? std::to_wstring(port) : std::wstring(); }

bool isPressed(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// The fields that take no input while the set-up is busy: every one that
// takes the focus but Cancel.
bool freezesWhenBusy(SetupRole role) {
  return role != SetupRole::cancelButton && role != SetupRole::plainLabel && role != SetupRole::noteLine &&
         role != SetupRole::stateLine;
}

}  // namespace

SetupDialog::SetupDialog(workflow::AccountSetupOptions options, HWND owner, const settings::Settings* current,
                         DpiScale scale)
    : scale_(scale), owner_(owner), font_(makeGuiFont(scale_)) {
  registerProgramWindowClass(kWindowClass, &SetupDialog::procedure);
  const int width = scale_(window::kSetupOuterWidth);
  const int height = scale_(window::kSetupOuterHeight);
  // Centred on the owner when there is one, else on the primary screen.
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner_) GetWindowRect(owner_, &area);
  const int left = std::max(0, static_cast<int>(area.left + area.right - width) / 2);
  const int top = std::max(0, static_cast<int>(area.top + area.bottom - height) / 2);
  // A fixed border, the system menu and close; owned by the main window, so
  // it stays above it.
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  window_.reset(CreateWindowExW(WS_EX_DLGMODALFRAME | (owner_ ? 0 : WS_EX_APPWINDOW), kWindowClass,
                                fromGb18030(window::setupTitle()).c_str(), style, left, top, width, height, owner_,
                                nullptr, GetModuleHandleW(nullptr), this));
  icons_.setOn(window_.get());
  buildControls();
  if (current) fillFrom(*current);
  setup_ = std::make_unique<workflow::AccountSetup>(*this, std::move(options));
}

SetupDialog::~SetupDialog() {
  // The worker may wait on the window's thread or on a question: let it
  // go before it is joined.
  dispatcher_.close();
  boxes_.closeAll();
  setup_.reset();
  if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

void SetupDialog::buildControls() {
  int id = kFirstControlId;
  for (const window::SetupControl& described : window::setupControls()) {
    // The state line may hold the provider's page and code, for the user
    // to select and copy: a read-only edit box drawn as a label (it asks
    // for its colours as one), not in the Tab order.
    const ClassAndStyle kind = described.role == SetupRole::stateLine
                                   ? ClassAndStyle{L"EDIT", ES_MULTILINE | ES_READONLY}
                                   : classAndStyleOf(described.kind);
    int height = scale_(described.place.height);
    // A drop-down list's height is the list's when dropped.
    if (described.kind == ControlKind::comboBox) height *= kDroppedItems + 1;
    const HWND control = CreateWindowExW(
        kind.extendedStyle, kind.windowClass, fromGb18030(described.caption).c_str(),
        WS_CHILD | WS_VISIBLE | kind.style, scale_(described.place.left), scale_(described.place.top),
        scale_(described.place.width), height, window_.get(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)),
        GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    if (described.role != SetupRole::plainLabel) controls_.emplace(described.role, control);
    if (described.kind == ControlKind::comboBox) {
      for (const window::TlsChoice& choice : choicesOf(described.role))
        SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(fromGb18030(choice.caption).c_str()));
      SendMessageW(control, CB_SETCURSEL, 0, 0);
      // The closed list as high as the described place.
      SendMessageW(control, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), scale_(described.place.height) - 6);
    }
  }
  for (const SetupRole role : {SetupRole::addressEdit, SetupRole::secretEdit, SetupRole::smtpHostEdit,
                               SetupRole::imapHostEdit})
    SendMessageW(control(role), EM_SETLIMITTEXT, 0, 0);
  for (const SetupRole role : {SetupRole::smtpPortEdit, SetupRole::imapPortEdit})
    SendMessageW(control(role), EM_SETLIMITTEXT, 5, 0);
  // The z-order is the Tab order, for the system's dialog keys and the
  // accessibility tools.
  HWND previous = HWND_TOP;
  for (const window::SetupControl* step : window::setupTabOrder()) {
    SetWindowPos(control(step->role), previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = control(step->role);
  }
}

void SetupDialog::fillFrom(const settings::Settings& current) {
  keptAddress_ = fromGb18030(current.mailbox);
  SetWindowTextW(control(SetupRole::addressEdit), keptAddress_->c_str());
  showServers({.smtpHost = current.host,
               .smtpPort = current.port,
               .smtpTls = current.tls.mode,
               .imapHost = current.imapHost.empty() ? current.host : current.imapHost,
               .imapPort = current.imapPort,
               .imapTls = current.imapTls});
}

HWND SetupDialog::control(SetupRole role) const {
  const auto found = controls_.find(role);
  return found == controls_.end() ? nullptr : found->second;
}

bool SetupDialog::isOwnControl(HWND control) const {
  return control == window_.get() || (control && GetParent(control) == window_.get());
}

std::optional<settings::Settings> SetupDialog::run() {
  if (owner_) EnableWindow(owner_, FALSE);
  ShowWindow(window_.get(), SW_SHOWNORMAL);
  UpdateWindow(window_.get());
  SetForegroundWindow(window_.get());
  SetFocus(control(window::setupTabOrder().front()->role));
  setup_->start();
  std::optional<int> quitCode;
  while (!done_) {
    MSG message{};
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      quitCode = got == 0 ? static_cast<int>(message.wParam) : 1;
      cancel();
      break;
    }
    if (handleKeyboard(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  dispatcher_.close();
  boxes_.closeAll();
  setup_->shutDown();
  // The owner is enabled before the dialog goes, so that it is the window
  // activated next.
  if (owner_) EnableWindow(owner_, TRUE);
  ShowWindow(window_.get(), SW_HIDE);
  if (quitCode) PostQuitMessage(*quitCode);
  if (!saved_) return std::nullopt;
  return setup_->savedSettings();
}

void SetupDialog::cancel() {
  if (done_) return;
  // Every waiting call of the worker is let go first: the set-up then
  // gives up what runs and joins it.
  dispatcher_.close();
  boxes_.closeAll();
  setup_->cancel();
  done_ = true;
  saved_ = false;
}

bool SetupDialog::handleKeyboard(MSG& message) {
  if (message.message != WM_KEYDOWN || !isOwnControl(message.hwnd)) return false;
  if (message.wParam == VK_ESCAPE) {
    cancel();
    return true;
  }
  if (message.wParam == VK_TAB && !isPressed(VK_CONTROL) && !isPressed(VK_MENU)) {
    moveFocus(!isPressed(VK_SHIFT));
    return true;
  }
  if (message.wParam == VK_RETURN) {
    // The control the key went to.
    const HWND target = message.hwnd;
    if (target == control(SetupRole::cancelButton)) {
      cancel();
    } else if (target == control(SetupRole::addressEdit)) {
      // Enter in the address confirms it: the secret is next, and the
      // address's servers are looked for (which greys the fields a while:
      // the focus moves first, and comes back to the secret after).
      moveFocus(true);
      addressLeft();
    } else if (IsWindowEnabled(control(SetupRole::trySaveButton))) {
      // "Try and save" is the dialog's default button.
      setup_->trySave();
    }
    return true;
  }
  // Space on the buttons, the arrow keys on the TLS lists.
  return IsDialogMessageW(window_.get(), &message) != 0;
}

void SetupDialog::moveFocus(bool forward) {
  const auto order = window::setupTabOrder();
  const auto count = static_cast<std::ptrdiff_t>(order.size());
  const HWND focused = GetFocus();
  std::ptrdiff_t at =
      std::find_if(order.begin(), order.end(),
                   [&](const window::SetupControl* step) { return control(step->role) == focused; }) -
      order.begin();
  for (std::ptrdiff_t step = 0; step < count; ++step) {
    at = at == count ? (forward ? 0 : count - 1) : (at + (forward ? 1 : count - 1)) % count;
    const HWND candidate = control(order[static_cast<std::size_t>(at)]->role);
    if (!IsWindowEnabled(candidate)) continue;
    SetFocus(candidate);
    // As a dialog does: an edit box reached by Tab has its text selected.
    if (order[static_cast<std::size_t>(at)]->kind != ControlKind::button &&
        order[static_cast<std::size_t>(at)]->kind != ControlKind::comboBox)
      SendMessageW(candidate, EM_SETSEL, 0, -1);
    return;
  }
}

void SetupDialog::addressLeft() {
  if (done_) return;
  // The account in use, as it was filled in: its servers stay as the
  // settings have them, which the provider's may not be.
  if (keptAddress_) {
    if (windowText(control(SetupRole::addressEdit)) == *keptAddress_) return;
    keptAddress_.reset();
  }
  setup_->addressEntered();
}

void SetupDialog::onCommand(HWND source, int notification) {
  if (!source) return;
  if (source == control(SetupRole::addressEdit) && notification == EN_KILLFOCUS) {
    // Leaving the address proposes its servers (the set-up looks again only
    // for another domain).
    PostMessageW(window_.get(), kAddressLeft, 0, 0);
    return;
  }
  if (notification != BN_CLICKED) return;
  if (source == control(SetupRole::trySaveButton)) setup_->trySave();
  if (source == control(SetupRole::cancelButton)) cancel();
}

LRESULT CALLBACK SetupDialog::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* self = reinterpret_cast<SetupDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self || !self->window_) return DefWindowProcW(window, message, wParam, lParam);
  return self->onMessage(message, wParam, lParam);
}

LRESULT SetupDialog::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      onCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    case WM_CTLCOLORSTATIC: {
      const auto context = reinterpret_cast<HDC>(wParam);
      const auto control = reinterpret_cast<HWND>(lParam);
      SetTextColor(context, control == this->control(SetupRole::noteLine) ? kNoteColour : RGB(0, 0, 0));
      SetBkColor(context, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_CLOSE:
      cancel();
      return 0;
    case kAddressLeft:
      addressLeft();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_.get(), message, wParam, lParam);
}

workflow::SetupFields SetupDialog::readFields() {
  return dispatcher_.call(
      [this] {
        workflow::SetupFields fields;
        const auto text = [this](SetupRole role) { return toGb18030(windowText(control(role))); };
        fields.address = text(SetupRole::addressEdit);
        std::wstring secret = windowText(control(SetupRole::secretEdit));
        fields.secret = toGb18030(secret);
        wipe(secret);
        fields.smtpHost = text(SetupRole::smtpHostEdit);
        fields.smtpPort = text(SetupRole::smtpPortEdit);
        fields.smtpTls = modeOf(control(SetupRole::smtpTlsChoice), SetupRole::smtpTlsChoice);
        fields.imapHost = text(SetupRole::imapHostEdit);
        fields.imapPort = text(SetupRole::imapPortEdit);
        fields.imapTls = modeOf(control(SetupRole::imapTlsChoice), SetupRole::imapTlsChoice);
        return fields;
      },
      workflow::SetupFields{});
}

void SetupDialog::showServers(const setup::AccountServers& servers) {
  dispatcher_.run([&] {
    SetWindowTextW(control(SetupRole::smtpHostEdit), fromUtf8(servers.smtpHost).c_str());
    SetWindowTextW(control(SetupRole::smtpPortEdit), portText(servers.smtpPort).c_str());
    selectMode(control(SetupRole::smtpTlsChoice), SetupRole::smtpTlsChoice, servers.smtpTls);
    SetWindowTextW(control(SetupRole::imapHostEdit), fromUtf8(servers.imapHost).c_str());
    SetWindowTextW(control(SetupRole::imapPortEdit), portText(servers.imapPort).c_str());
    selectMode(control(SetupRole::imapTlsChoice), SetupRole::imapTlsChoice, servers.imapTls);
  });
}

void SetupDialog::showAddress(const std::string& address) {
  const std::wstring text = fromGb18030(address);
  dispatcher_.run([&] {
    // The account of the file set up again: its servers stay until the
    // address is changed.
    keptAddress_ = text;
    SetWindowTextW(control(SetupRole::addressEdit), text.c_str());
  });
}

void SetupDialog::showNote(setup::ProviderNote note) {
  const std::wstring text = fromGb18030(wording::describe(note));
  dispatcher_.run([&] { SetWindowTextW(control(SetupRole::noteLine), text.c_str()); });
}

void SetupDialog::showState(const workflow::SetupState& state) {
  // A multi-line edit box breaks lines at CR LF alone.
  std::wstring text;
  for (const wchar_t c : fromGb18030(wording::describe(state))) {
    if (c == L'\n') text += L'\r';
    text += c;
  }
  dispatcher_.run([&] { SetWindowTextW(control(SetupRole::stateLine), text.c_str()); });
}

void SetupDialog::setBusy(bool busy) {
  dispatcher_.run([&] {
    if (busy) {
      const HWND focused = GetFocus();
      if (isOwnControl(focused)) focusBeforeBusy_ = focused;
    }
    for (const window::SetupControl* step : window::setupTabOrder())
      if (freezesWhenBusy(step->role)) EnableWindow(control(step->role), !busy);
    // A disabled control loses the keyboard: it comes back where it was.
    if (!busy && focusBeforeBusy_ && (!GetFocus() || !IsWindowEnabled(GetFocus())) &&
        GetForegroundWindow() == window_.get())
      SetFocus(std::exchange(focusBeforeBusy_, nullptr));
  });
}

bool SetupDialog::askKeepSecretInFile(mail::KeyringProblem problem) {
  // On the asking thread: from the worker, the dialog stays usable, and
  // Cancel dismisses the box (closeAll).
  return boxes_.show(fromGb18030(wording::describeKeepSecretInFile(problem)), true);
}

void SetupDialog::openWebPage(const std::string& address) {
  // The provider's page, an https address the set-up has checked: the
  // system hands it to the user's browser, and nothing else.
  if (!address.starts_with("https://")) return;
  const std::wstring page = fromUtf8(address);
  dispatcher_.run([&] {
    if (openPage_) {
      openPage_(page);
      return;
    }
    ShellExecuteW(window_.get(), L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  });
}

void SetupDialog::finish(bool saved) {
  dispatcher_.post([this, saved] {
    done_ = true;
    saved_ = saved;
  });
}

}  // namespace vusk::win32
