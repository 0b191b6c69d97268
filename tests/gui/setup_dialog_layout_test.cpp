// The set-up dialog as the core describes it: every control at its place
// with its caption, the Tab order, the keys that cancel, and when a changed
// address is reported. What the set-up does is setup_dialog_test.cpp's.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_test_support.h"
#include "qt/setup_dialog.h"
#include "qt/text_codec.h"
#include "window/setup_dialog.h"

namespace vusk::shell {
namespace {

using testing::nameOf;
using window::ControlKind;
using window::SetupRole;

QString gbk(std::string_view text) { return fromGb18030(std::string(text)); }

QString nameOfControl(const window::SetupControl& control) {
  return QString::fromUtf8(control.name.data(), static_cast<qsizetype>(control.name.size()));
}

const char* classFor(ControlKind kind) {
  switch (kind) {
    case ControlKind::label:
    case ControlKind::noteLabel: return "QLabel";
    case ControlKind::lineEdit:
    case ControlKind::passwordEdit: return "QLineEdit";
    case ControlKind::comboBox: return "QComboBox";
    case ControlKind::button: return "QPushButton";
    default: return "(none of the dialog's kinds)";
  }
}

class SetupDialogLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  }

  QWidget* focused() const { return QApplication::focusWidget(); }

  std::vector<QString> walk(Qt::Key key, Qt::KeyboardModifiers modifiers, std::size_t steps) {
    std::vector<QString> visited{nameOf(focused())};
    for (std::size_t i = 0; i < steps; ++i) {
      QTest::keyClick(focused(), key, modifiers);
      visited.push_back(nameOf(focused()));
    }
    return visited;
  }

  SetupDialog dialog;
};

TEST_F(SetupDialogLayoutTest, EveryDescribedControlIsInPlaceWithItsCaption) {
  EXPECT_EQ(dialog.windowTitle(), gbk(window::setupTitle()));
  // Offscreen windows have no frame, so the client area is the outer size.
  EXPECT_EQ(dialog.frameGeometry().size(), QSize(window::kSetupOuterWidth, window::kSetupOuterHeight));
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  for (const window::SetupControl& described : window::setupControls()) {
    SCOPED_TRACE(std::string(described.name));
    const QWidget* widget = testing::control(dialog, std::string(described.name).c_str());
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->inherits(classFor(described.kind))) << widget->metaObject()->className();
    const window::Place& place = described.place;
    EXPECT_EQ(widget->geometry(), QRect(place.left, place.top, place.width, place.height));
    EXPECT_EQ(widget->focusPolicy() == Qt::NoFocus, described.tabStep == 0);
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
      EXPECT_EQ(label->text(), gbk(described.caption));
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << "a server's reason is never markup";
      EXPECT_EQ(label->wordWrap(), described.kind == ControlKind::noteLabel);
    }
    if (auto* button = qobject_cast<const QPushButton*>(widget)) {
      EXPECT_EQ(button->text(), gbk(described.caption));
      EXPECT_EQ(button->isDefault(), described.role == SetupRole::trySaveButton);
    }
    if (auto* line = qobject_cast<const QLineEdit*>(widget)) {
      EXPECT_EQ(line->echoMode() == QLineEdit::Password, described.kind == ControlKind::passwordEdit);
      EXPECT_TRUE(line->text().isEmpty());
    }
    if (auto* choice = qobject_cast<const QComboBox*>(widget)) {
      EXPECT_FALSE(choice->isEditable());
      const auto items =
          described.role == SetupRole::smtpTlsChoice ? window::smtpTlsChoices() : window::imapTlsChoices();
      ASSERT_EQ(choice->count(), static_cast<int>(items.size()));
      for (int index = 0; index < choice->count(); ++index) {
        EXPECT_EQ(choice->itemText(index), gbk(items[static_cast<std::size_t>(index)].caption));
        EXPECT_EQ(static_cast<mail::TlsMode>(choice->itemData(index).toInt()),
                  items[static_cast<std::size_t>(index)].mode);
      }
    }
  }
  EXPECT_EQ(focused(), &dialog.edit(SetupRole::addressEdit)) << "the address has the focus first";
}

TEST_F(SetupDialogLayoutTest, TabAndShiftTabWalkTheDescribedOrderAndWrap) {
  std::vector<QString> order;
  for (const window::SetupControl* step : window::setupTabOrder()) order.push_back(nameOfControl(*step));
  ASSERT_FALSE(order.empty());

  std::vector<QString> expectedForward = order;
  expectedForward.push_back(order.front());
  EXPECT_EQ(walk(Qt::Key_Tab, Qt::NoModifier, order.size()), expectedForward);

  std::vector<QString> expectedBackward(order.rbegin(), order.rend());
  expectedBackward.insert(expectedBackward.begin(), order.front());
  EXPECT_EQ(walk(Qt::Key_Backtab, Qt::ShiftModifier, order.size()), expectedBackward);
}

// Esc, the close box and Cancel ask the set-up to cancel; the dialog stays
// until the set-up ends it (a log-in under way is given up first).
TEST_F(SetupDialogLayoutTest, EscTheCloseBoxAndCancelAskToCancelAndTheSetUpEndsIt) {
  QSignalSpy cancels(&dialog, &SetupDialog::cancelRequested);
  QTest::keyClick(&dialog.edit(SetupRole::secretEdit), Qt::Key_Escape);
  dialog.close();
  QTest::mouseClick(&dialog.cancelButton(), Qt::LeftButton);
  EXPECT_EQ(cancels.count(), 3);
  EXPECT_TRUE(dialog.isVisible());

  dialog.end(false);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(cancels.count(), 3);
}

// A changed address is reported when the field is left or Enter pressed in
// it; one that was filled in and left as it is is not (its servers stay).
TEST_F(SetupDialogLayoutTest, OnlyAChangedAddressIsReportedWhenLeftOrEntered) {
  QSignalSpy entered(&dialog, &SetupDialog::addressEntered);
  QLineEdit& address = dialog.edit(SetupRole::addressEdit);
  address.setText(QStringLiteral("someone@example.com"));  // as a set-up on demand fills it
  QTest::keyClick(&address, Qt::Key_Tab);
  EXPECT_EQ(entered.count(), 0);

  address.setFocus(Qt::MouseFocusReason);
  QTest::keyClicks(&address, QStringLiteral(".cn"));
  QTest::keyClick(&address, Qt::Key_Tab);
  EXPECT_EQ(entered.count(), 1);

  address.setFocus(Qt::MouseFocusReason);
  QTest::keyClick(&address, Qt::Key_Backspace);
  QTest::keyClick(&address, Qt::Key_Return);
  EXPECT_EQ(entered.count(), 2);
  QTest::keyClick(&dialog.edit(SetupRole::secretEdit), Qt::Key_Tab);
  EXPECT_EQ(entered.count(), 2) << "leaving another field reports nothing";
}

}  // namespace
}  // namespace vusk::shell
