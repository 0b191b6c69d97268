#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "qt/window_thread_dispatcher.h"
#include "settings/settings.h"
#include "workflow/account_setup.h"

class QMessageBox;

namespace vusk::shell {

class SetupDialog;

// The account set-up behind its dialog: the core's AccountSetup, driven by
// the dialog's signals, and the SetupPort it reaches the dialog through.
// Each port call runs on the window's thread; called from the set-up's
// worker, the worker waits until it is done. The dialog must outlive it.
class SetupBridge : public QObject, public workflow::SetupPort {
  Q_OBJECT

 public:
  SetupBridge(SetupDialog& dialog, workflow::AccountSetupOptions options);
  // Lets go of a waiting worker, gives up what runs and joins it.
  ~SetupBridge() override;
  SetupBridge(const SetupBridge&) = delete;
  SetupBridge& operator=(const SetupBridge&) = delete;

  // Fills the fields with the account the settings name, for a set-up on
  // demand (window's thread, before start). The secret stays empty.
  void showAccount(const settings::Settings& settings);
  // The dialog is about to show: the set-up begins (window's thread).
  void start();

  // The settings as written and read back, once the set-up has saved them.
  std::optional<settings::Settings> savedSettings() const;

  // The port (window/setup_dialog.h's controls).
  workflow::SetupFields readFields() override;
  void showServers(const setup::AccountServers& servers) override;
  void showNote(setup::ProviderNote note) override;
  void showState(const workflow::SetupState& state) override;
  void setBusy(bool busy) override;
  bool askKeepSecretInFile(mail::KeyringProblem problem) override;
  void openWebPage(const std::string& address) override;
  void finish(bool saved) override;

 signals:
  // The dialog has closed: `saved` when the settings file was written.
  void ended(bool saved);

 private:
  // Cancel, Esc or the close box: the worker is let go of and given up,
  // then the dialog ends unsaved.
  void cancel();
  // From here no worker waits on the dialog: the question box closes as
  // answered no, and every later call returns at once.
  void beginClosing();
  void showQuestion(mail::KeyringProblem problem, WindowThreadDispatcher::Completion<bool> answer);
  void endDialog(bool saved);

  SetupDialog& dialog_;
  WindowThreadDispatcher dispatcher_{*this};
  std::unique_ptr<QMessageBox> question_;  // window's thread only
  // Where the focus goes when the dialog takes input again: where it was,
  // or the secret after a refused log-in (window's thread only).
  QPointer<QWidget> focusAfterBusy_;
  bool ended_ = false;                     // window's thread only
  bool saved_ = false;                     // window's thread only
  // Last: taken down first, its worker joined while the dialog is still there.
  workflow::AccountSetup setup_;
};

}  // namespace vusk::shell
