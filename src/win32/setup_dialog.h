#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "settings/settings.h"
#include "win32/dpi_scale.h"
#include "win32/handles.h"
#include "win32/message_boxes.h"
#include "win32/program_icon.h"
#include "win32/window_thread_dispatcher.h"
#include "window/setup_dialog.h"
#include "workflow/account_setup.h"

namespace vusk::win32 {

// The account set-up dialog, built from the core's description of it
// (window/setup_dialog.h), driving workflow::AccountSetup through its port.
// The set-up's worker reaches the controls through the window's thread and
// asks its one question in the program's message box on its own thread, so
// the dialog stays usable (Cancel) while it waits.
//
// Modal: run() disables the owner (the main window, when there is one)
// until the dialog closes.
class SetupDialog : public workflow::SetupPort {
 public:
  // Made on the window's thread, hidden. `current`: the settings in use,
  // whose account fills the fields (the secret is never shown); none at the
  // first run.
  SetupDialog(workflow::AccountSetupOptions options, HWND owner, const settings::Settings* current,
              DpiScale scale = systemDpiScale());
  ~SetupDialog() override;
  SetupDialog(const SetupDialog&) = delete;
  SetupDialog& operator=(const SetupDialog&) = delete;

  // Shows the dialog and serves the thread's messages until it closes: the
  // settings as written once the set-up saved them, nothing after Cancel.
  // A WM_QUIT that arrives meanwhile cancels it and is posted again for
  // the loop outside.
  std::optional<settings::Settings> run();

  HWND handle() const { return window_.get(); }
  // What opens a web page; ShellExecute's "open", the user's browser,
  // unless set (tests). Window's thread, before run().
  void setWebPageOpener(std::function<void(const std::wstring& address)> opener) { openPage_ = std::move(opener); }
  // The control of a role (for plainLabel, none).
  HWND control(window::SetupRole role) const;

  // SetupPort.
  workflow::SetupFields readFields() override;
  void showServers(const setup::AccountServers& servers) override;
  void showAddress(const std::string& address) override;
  void showNote(setup::ProviderNote note) override;
  void showState(const workflow::SetupState& state) override;
  void setBusy(bool busy) override;
  bool askKeepSecretInFile(mail::KeyringProblem problem) override;
  void openWebPage(const std::string& address) override;
  void finish(bool saved) override;

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void buildControls();
  void fillFrom(const settings::Settings& current);
  bool handleKeyboard(MSG& message);
  void moveFocus(bool forward);
  void onCommand(HWND source, int notification);
  void cancel();
  // The address field was left or confirmed.
  void addressLeft();
  bool isOwnControl(HWND control) const;

  DpiScale scale_;
  HWND owner_;
  UniqueFont font_;
  ProgramIcons icons_;
  UniqueWindow window_;
  std::map<window::SetupRole, HWND> controls_;  // children: the window destroys them
  HWND focusBeforeBusy_ = nullptr;
  // The address of the settings in use, while the field still holds it.
  std::optional<std::wstring> keptAddress_;
  std::function<void(const std::wstring&)> openPage_;
  bool done_ = false;
  bool saved_ = false;
  WindowThreadDispatcher dispatcher_;
  MessageBoxes boxes_;
  // Last: its worker is joined before the gate and the window go.
  std::unique_ptr<workflow::AccountSetup> setup_;
};

}  // namespace vusk::win32
