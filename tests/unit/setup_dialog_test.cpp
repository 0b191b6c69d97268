// The facts of the set-up dialog's description that an edit of its table
// can break, and that both window programs would then show wrong alike.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "description_checks.h"
#include "window/setup_dialog.h"

namespace vusk::window {
namespace {

using checks::overlap;

bool takesFocus(const SetupControl& control) {
  return control.kind != ControlKind::label && control.kind != ControlKind::noteLabel;
}

TEST(SetupDialogDescription, ControlsLieApartInsideTheClientAreaWithUniqueNames) {
  std::set<std::string_view> names;
  const auto controls = setupControls();
  for (const SetupControl& control : controls) {
    SCOPED_TRACE(std::string(control.name));
    EXPECT_TRUE(names.insert(control.name).second);
    EXPECT_GE(control.place.left, 0);
    EXPECT_GE(control.place.top, 0);
    EXPECT_GT(control.place.width, 0);
    EXPECT_GT(control.place.height, 0);
    EXPECT_LE(control.place.right(), kSetupClientSize.width);
    EXPECT_LE(control.place.bottom(), kSetupClientSize.height);
    // Captions on labels and buttons; fields and lines start empty.
    const bool captioned = control.kind == ControlKind::label || control.kind == ControlKind::button;
    EXPECT_EQ(control.caption.empty(), !captioned);
    for (const SetupControl& other : controls)
      if (&other != &control) {
        EXPECT_FALSE(overlap(control.place, other.place)) << other.name;
      }
  }
}

TEST(SetupDialogDescription, TabOrderVisitsEveryFieldAndButtonOnceFromTheAddress) {
  checks::expectTabOrderVisitsEveryFocusableControlOnce(setupControls(), setupTabOrder(), takesFocus);
  EXPECT_EQ(setupTabOrder().front()->role, SetupRole::addressEdit);
}

TEST(SetupDialogDescription, EveryRoleHasItsControlOfTheRightKind) {
  const struct {
    SetupRole role;
    ControlKind kind;
  } expected[] = {
      {SetupRole::addressEdit, ControlKind::lineEdit},    {SetupRole::secretEdit, ControlKind::passwordEdit},
      {SetupRole::smtpHostEdit, ControlKind::lineEdit},   {SetupRole::smtpPortEdit, ControlKind::lineEdit},
      {SetupRole::smtpTlsChoice, ControlKind::comboBox},  {SetupRole::imapHostEdit, ControlKind::lineEdit},
      {SetupRole::imapPortEdit, ControlKind::lineEdit},   {SetupRole::imapTlsChoice, ControlKind::comboBox},
      {SetupRole::noteLine, ControlKind::noteLabel},      {SetupRole::stateLine, ControlKind::noteLabel},
      {SetupRole::trySaveButton, ControlKind::button},    {SetupRole::cancelButton, ControlKind::button},
  };
  for (const auto& [role, kind] : expected) EXPECT_EQ(setupControlFor(role).kind, kind) << static_cast<int>(role);
  EXPECT_FALSE(setupTitle().empty());
}

TEST(SetupDialogDescription, TheTlsChoicesOfferNoClearTextMailbox) {
  std::set<mail::TlsMode> smtp;
  for (const TlsChoice& choice : smtpTlsChoices()) {
    EXPECT_FALSE(choice.caption.empty());
    smtp.insert(choice.mode);
  }
  EXPECT_EQ(smtp, (std::set<mail::TlsMode>{mail::TlsMode::none, mail::TlsMode::starttls, mail::TlsMode::implicit}));
  for (const TlsChoice& choice : imapTlsChoices()) EXPECT_NE(choice.mode, mail::TlsMode::none);
  EXPECT_EQ(imapTlsChoices().size(), 2u);
}

}  // namespace
}  // namespace vusk::window
