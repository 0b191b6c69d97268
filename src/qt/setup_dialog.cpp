#include "qt/setup_dialog.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <string>
#include <string_view>

#include "qt/text_codec.h"
#include "qt/window_frame.h"

namespace vusk::shell {

namespace {

using window::SetupRole;

QString text(std::string_view gbk) { return fromGb18030(std::string(gbk)); }

QString nameOf(const window::SetupControl& control) {
  return QString::fromUtf8(control.name.data(), static_cast<qsizetype>(control.name.size()));
}

bool isPortEdit(SetupRole role) { return role == SetupRole::smtpPortEdit || role == SetupRole::imapPortEdit; }

void presentAsNote(QLabel* label) {
  label->setTextFormat(Qt::PlainText);  // a server's words are never markup
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(true);
}

}  // namespace

SetupDialog::SetupDialog(QWidget* parent) : QDialog(parent) {
  // Title bar with system menu and close; no maximise, no help button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(text(window::setupTitle()));
  for (const window::SetupControl& described : window::setupControls()) {
    QWidget* control = makeControl(described);
    control->setObjectName(nameOf(described));
    control->setGeometry(described.place.left, described.place.top, described.place.width, described.place.height);
    if (described.tabStep == 0) control->setFocusPolicy(Qt::NoFocus);
  }
  orderTabStops();
  // The state line may hold the provider's page and code, for the user to
  // copy: selectable with the mouse (its context menu copies), and still
  // never in the focus's way.
  stateLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  stateLine_->setFocusPolicy(Qt::NoFocus);
  edit(SetupRole::addressEdit).setFocus(Qt::OtherFocusReason);
  fitToOuterSize(*this, window::kSetupOuterSize, fittedFrame_);
}

QWidget* SetupDialog::makeControl(const window::SetupControl& described) {
  using window::ControlKind;
  const QString caption = text(described.caption);
  switch (described.kind) {
    case ControlKind::label: {
      auto* label = new QLabel(caption, this);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      return label;
    }
    case ControlKind::noteLabel: {
      auto* label = new QLabel(caption, this);
      presentAsNote(label);
      if (described.role == SetupRole::noteLine) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::darkRed);
        label->setPalette(palette);
        noteLine_ = label;
      } else {
        stateLine_ = label;
      }
      return label;
    }
    case ControlKind::lineEdit:
    case ControlKind::passwordEdit: {
      auto* line = new QLineEdit(this);
      // Qt's password mode shows dots and lets nothing be copied or dragged out.
      if (described.kind == ControlKind::passwordEdit) line->setEchoMode(QLineEdit::Password);
      if (isPortEdit(described.role)) {
        line->setMaxLength(5);
        line->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), line));
      }
      if (described.role == SetupRole::addressEdit) {
        connect(line, &QLineEdit::textEdited, this, [this] { addressChanged_ = true; });
        // Leaving the field or Enter; a proposal is asked for only when the
        // user has changed the address since (a dialog opened with the
        // current account keeps its servers until then).
        connect(line, &QLineEdit::editingFinished, this, [this] {
          if (!addressChanged_) return;
          addressChanged_ = false;
          emit addressEntered();
        });
      }
      edits_[described.role] = line;
      return line;
    }
    case ControlKind::comboBox: {
      auto* choice = new QComboBox(this);
      choice->setEditable(false);
      const bool smtp = described.role == SetupRole::smtpTlsChoice;
      for (const window::TlsChoice& item : smtp ? window::smtpTlsChoices() : window::imapTlsChoices())
        choice->addItem(text(item.caption), static_cast<int>(item.mode));
      (smtp ? smtpTls_ : imapTls_) = choice;
      return choice;
    }
    case ControlKind::button: {
      auto* button = new QPushButton(caption, this);
      if (described.role == SetupRole::trySaveButton) {
        // Enter anywhere in the dialog presses it.
        button->setDefault(true);
        connect(button, &QPushButton::clicked, this, &SetupDialog::trySaveClicked);
        trySaveButton_ = button;
      } else {
        connect(button, &QPushButton::clicked, this, &SetupDialog::cancelRequested);
        cancelButton_ = button;
      }
      return button;
    }
    // The main window's kinds: the dialog has none of them.
    case ControlKind::checkBox:
    case ControlKind::radioButton:
    case ControlKind::multiLineEdit:
      break;
  }
  return new QWidget(this);
}

void SetupDialog::orderTabStops() {
  QWidget* previous = nullptr;
  for (const window::SetupControl* step : window::setupTabOrder()) {
    auto* control = findChild<QWidget*>(nameOf(*step), Qt::FindDirectChildrenOnly);
    Q_ASSERT(control);
    if (previous) QWidget::setTabOrder(previous, control);
    previous = control;
  }
}

QLineEdit& SetupDialog::edit(SetupRole role) const {
  const auto found = edits_.find(role);
  Q_ASSERT(found != edits_.end());
  return *found->second;
}

QComboBox& SetupDialog::tlsChoice(SetupRole role) const {
  Q_ASSERT(role == SetupRole::smtpTlsChoice || role == SetupRole::imapTlsChoice);
  return role == SetupRole::smtpTlsChoice ? *smtpTls_ : *imapTls_;
}

mail::TlsMode SetupDialog::chosenMode(const QComboBox& choice) {
  return static_cast<mail::TlsMode>(choice.currentData().toInt());
}

void SetupDialog::chooseMode(QComboBox& choice, mail::TlsMode mode) {
  const int index = choice.findData(static_cast<int>(mode));
  if (index >= 0) choice.setCurrentIndex(index);
}

void SetupDialog::end(bool saved) {
  ending_ = true;
  // The secret has gone where it was to go, or nowhere: the field keeps
  // no copy while the dialog lingers.
  edit(SetupRole::secretEdit).clear();
  done(saved ? QDialog::Accepted : QDialog::Rejected);
}

void SetupDialog::reject() {
  // The set-up decides when it is over: a log-in under way is given up
  // first, and then the dialog is ended.
  if (ending_) {
    QDialog::reject();
    return;
  }
  emit cancelRequested();
}

bool SetupDialog::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  if (event->type() == QEvent::Show || event->type() == QEvent::Move)
    fitToOuterSize(*this, window::kSetupOuterSize, fittedFrame_);
  return handled;
}

}  // namespace vusk::shell
