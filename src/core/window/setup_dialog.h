#pragma once

#include <span>
#include <string_view>

#include "mail/net/channel.h"
#include "window/window_description.h"

namespace vusk::window {

// The account set-up dialog as both window programs build it, as
// window_description.h describes the main window: every control with its
// kind, role, place at 96 DPI, caption and Tab step, the title and the
// outer size. The front ends loop over this; what the dialog does is
// workflow::AccountSetup's, which it reaches through workflow::SetupPort.
// Texts GBK, control names UTF-8.

// The dialog's outer size at 96 DPI, title bar and border included; the
// client area is this less the same frame as the main window's (3 pixels
// each side, a title bar of 26).
inline constexpr int kSetupOuterWidth = 470;
inline constexpr int kSetupOuterHeight = 408;
inline constexpr Size kSetupOuterSize{kSetupOuterWidth, kSetupOuterHeight};
inline constexpr Size kSetupClientSize{kSetupOuterWidth - 2 * 3, kSetupOuterHeight - 26 - 2 * 3};

enum class SetupRole {
  plainLabel,       // a fixed caption before a field
  addressEdit,      // lineEdit: the e-mail address; leaving it (or Enter) is AccountSetup::addressEntered
  secretEdit,       // passwordEdit: the password or authorisation code
  smtpHostEdit,     // lineEdit
  smtpPortEdit,     // lineEdit, digits
  smtpTlsChoice,    // comboBox: smtpTlsChoices()
  imapHostEdit,     // lineEdit
  imapPortEdit,     // lineEdit, digits
  imapTlsChoice,    // comboBox: imapTlsChoices()
  noteLine,         // noteLabel: the provider's note (wording::describe(ProviderNote)), in dark red
  stateLine,        // noteLabel: the set-up's state or the server's reason (wording::describe(SetupState)); its
                    // text can be selected and copied (the provider's page and code)
  trySaveButton,    // button: AccountSetup::trySave; the dialog's default button (Enter)
  cancelButton,     // button: AccountSetup::cancel; also Esc and the close box
};

struct SetupControl {
  std::string_view name;  // the layout's name (UTF-8), as the main window's controls have
  ControlKind kind;
  SetupRole role;
  Place place;
  std::string_view caption;  // GBK; empty for none
  int tabStep;               // 1.. in the Tab order; 0 for a control that never takes the focus
};

// Every control of the dialog.
std::span<const SetupControl> setupControls();

// The controls that take the focus, in the order Tab walks them (both
// ways, wrapping); the first (the address) has the focus when the dialog
// opens.
std::span<const SetupControl* const> setupTabOrder();

// The control of a role (for plainLabel, the first).
const SetupControl& setupControlFor(SetupRole role);

// One item of a TLS choice: its caption (GBK) and the mode it stands for.
struct TlsChoice {
  std::string_view caption;
  mail::TlsMode mode;
};
// In the order the list shows them: none, STARTTLS, implicit for SMTP;
// implicit, STARTTLS for IMAP (never without TLS).
std::span<const TlsChoice> smtpTlsChoices();
std::span<const TlsChoice> imapTlsChoices();

// The dialog's title (GBK).
std::string_view setupTitle();

// The windows' menu entry that opens the dialog on demand (GBK).
std::string_view setupMenuCaption();

}  // namespace vusk::window
