#pragma once

#include <QDialog>
#include <QMargins>

#include <map>
#include <optional>

#include "mail/net/channel.h"
#include "window/setup_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vusk::shell {

// The account set-up dialog and its controls, built from the core's
// description of it (window/setup_dialog.h): each control named as the
// description names it (编辑框1, 组合框1, 按钮1, ...), at its place, with its
// caption and in its Tab step.
//
// It knows nothing of the set-up itself: it reports the user's requests as
// signals. Esc and the close box ask to cancel (cancelRequested) rather
// than close; the dialog closes when told to (end).
class SetupDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SetupDialog(QWidget* parent = nullptr);

  QLineEdit& edit(window::SetupRole role) const;
  QComboBox& tlsChoice(window::SetupRole role) const;
  QLabel& noteLine() const { return *noteLine_; }
  QLabel& stateLine() const { return *stateLine_; }
  QPushButton& trySaveButton() const { return *trySaveButton_; }
  QPushButton& cancelButton() const { return *cancelButton_; }

  // The mode a TLS choice stands for, and the choice of a mode.
  static mail::TlsMode chosenMode(const QComboBox& choice);
  static void chooseMode(QComboBox& choice, mail::TlsMode mode);

  // Closes the dialog: accepted when the set-up saved the account.
  void end(bool saved);

 signals:
  // The user left the address field, or pressed Enter in it, after
  // changing it.
  void addressEntered();
  void trySaveClicked();
  // Cancel, Esc or the close box.
  void cancelRequested();

 public slots:
  // Esc and the close box come here.
  void reject() override;

 protected:
  bool event(QEvent* event) override;

 private:
  QWidget* makeControl(const window::SetupControl& described);
  void orderTabStops();

  std::map<window::SetupRole, QLineEdit*> edits_;  // the six line edits and the secret
  QComboBox* smtpTls_ = nullptr;
  QComboBox* imapTls_ = nullptr;
  QLabel* noteLine_ = nullptr;
  QLabel* stateLine_ = nullptr;
  QPushButton* trySaveButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  bool addressChanged_ = false;
  bool ending_ = false;
  std::optional<QMargins> fittedFrame_;
};

}  // namespace vusk::shell
