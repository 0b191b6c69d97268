#include "window/setup_dialog.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>

#include "setup/setup_texts.h"

namespace vusk::window {
namespace {

using enum ControlKind;
using enum SetupRole;
namespace texts = setup::texts;

inline constexpr int kSetupTabStops = 10;

// Captions on the left, the fields on the right; each server's port beside
// its host, its TLS choice below it; the note and the state under the
// fields, each over up to three lines; the buttons at the bottom right.
const std::array<SetupControl, 20>& setupTable() {
  static const std::array<SetupControl, 20> table{{
      {"标签1", label, plainLabel, {10, 14, 118, 22}, texts::kAddressCaption, 0},
      {"编辑框1", lineEdit, addressEdit, {132, 12, 320, 24}, "", 1},
      {"标签2", label, plainLabel, {10, 46, 118, 22}, texts::kSecretCaption, 0},
      {"编辑框2", passwordEdit, secretEdit, {132, 44, 320, 24}, "", 2},
      {"标签3", label, plainLabel, {10, 86, 118, 22}, texts::kSmtpHostCaption, 0},
      {"编辑框3", lineEdit, smtpHostEdit, {132, 84, 200, 24}, "", 3},
      {"标签4", label, plainLabel, {340, 86, 44, 22}, texts::kPortCaption, 0},
      {"编辑框4", lineEdit, smtpPortEdit, {386, 84, 66, 24}, "", 4},
      {"标签5", label, plainLabel, {10, 118, 118, 22}, texts::kTlsCaption, 0},
      {"组合框1", comboBox, smtpTlsChoice, {132, 116, 200, 24}, "", 5},
      {"标签6", label, plainLabel, {10, 158, 118, 22}, texts::kImapHostCaption, 0},
      {"编辑框5", lineEdit, imapHostEdit, {132, 156, 200, 24}, "", 6},
      {"标签7", label, plainLabel, {340, 158, 44, 22}, texts::kPortCaption, 0},
      {"编辑框6", lineEdit, imapPortEdit, {386, 156, 66, 24}, "", 7},
      {"标签8", label, plainLabel, {10, 190, 118, 22}, texts::kTlsCaption, 0},
      {"组合框2", comboBox, imapTlsChoice, {132, 188, 200, 24}, "", 8},
      {"标签9", noteLabel, noteLine, {10, 224, 442, 48}, "", 0},
      {"标签10", noteLabel, stateLine, {10, 276, 442, 48}, "", 0},
      {"按钮1", button, trySaveButton, {232, 334, 120, 30}, texts::kTrySaveCaption, 9},
      {"按钮2", button, cancelButton, {360, 334, 92, 30}, texts::kCancelCaption, 10},
  }};
  return table;
}

}  // namespace

std::span<const SetupControl> setupControls() { return setupTable(); }

std::span<const SetupControl* const> setupTabOrder() {
  static const std::array<const SetupControl*, kSetupTabStops> order = [] {
    std::array<const SetupControl*, kSetupTabStops> steps{};
    for (const SetupControl& control : setupTable())
      if (control.tabStep >= 1 && control.tabStep <= kSetupTabStops)
        steps[static_cast<std::size_t>(control.tabStep - 1)] = &control;
    return steps;
  }();
  return order;
}

const SetupControl& setupControlFor(SetupRole role) {
  const auto& table = setupTable();
  const auto found = std::find_if(table.begin(), table.end(), [role](const SetupControl& c) { return c.role == role; });
  if (found == table.end()) throw std::logic_error("no set-up control has this role");
  return *found;
}

std::span<const TlsChoice> smtpTlsChoices() {
  static const std::array<TlsChoice, 3> choices{{
      {texts::kTlsNoneChoice, mail::TlsMode::none},
      {texts::kTlsStarttlsChoice, mail::TlsMode::starttls},
      {texts::kTlsImplicitChoice, mail::TlsMode::implicit},
  }};
  return choices;
}

std::span<const TlsChoice> imapTlsChoices() {
  static const std::array<TlsChoice, 2> choices{{
      {texts::kTlsImplicitChoice, mail::TlsMode::implicit},
      {texts::kTlsStarttlsChoice, mail::TlsMode::starttls},
  }};
  return choices;
}

std::string_view setupTitle() { return texts::kSetupTitle; }

std::string_view setupMenuCaption() { return texts::kSetupMenuCaption; }

}  // namespace vusk::window
