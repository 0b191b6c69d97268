#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "settings/settings.h"
#include "workflow/account_setup.h"
#include "win32/main_window.h"
#include "win32/window_bridge.h"
#include "workflow/session.h"

namespace vusk::win32 {

// One run of the program over loaded settings: the window, and the core's
// session behind it, bound to the window's handlers. Made on the thread
// that runs the window.
class Program {
 public:
  // `programDir` is the folder the close query cleans up (skinh.she).
  Program(const settings::Settings& settings, const std::filesystem::path& programDir);
  // The same with another port between the session and the window:
  // `portInFront` makes it in front of the bridge, and it must pass every
  // call on to the bridge and outlive the program. What the core reports
  // can be seen there, also what the window no longer shows (the end of a
  // closed list's watch).
  using PortInFront = std::function<workflow::WindowPort&(WindowBridge& bridge)>;
  Program(const settings::Settings& settings, const std::filesystem::path& programDir, const PortInFront& portInFront);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Offers the account set-up in the window's system menu, writing where
  // `options` say (workflow::accountSetupOptionsFor; their deployer's
  // provider rows must outlive the program). Once it has saved, the
  // program ends its session as at a close, and settingsToRestartWith()
  // gives what it wrote.
  void offerAccountSetup(workflow::AccountSetupOptions options) { setupOptions_ = std::move(options); }

  // Shows the window and runs until it is closed or the log-in failed;
  // every worker has ended when it returns. The exit code.
  int run();

  // After run(): the settings an account set-up wrote, which the program
  // goes on with in a new run; nothing when the window was simply closed.
  const std::optional<settings::Settings>& settingsToRestartWith() const { return restartWith_; }

  MainWindow& window() { return window_; }
  WindowBridge& bridge() { return bridge_; }

 private:
  // The end of the run, once: the results lists closed, the window hidden,
  // the session ended, every worker joined. After the message loop, or at
  // once when the user's session ends.
  void finish();
  // The account set-up over the window; on success the window closes.
  void runAccountSetup();

  bool finished_ = false;
  bool closing_ = false;
  const settings::Settings settings_;
  std::optional<workflow::AccountSetupOptions> setupOptions_;
  std::optional<settings::Settings> restartWith_;
  // Declared in the order of building; taken down the other way, so the
  // session's workers have ended before the window goes.
  MainWindow window_;
  WindowBridge bridge_{window_};
  workflow::Session session_;
};

// Runs the window's thread's message loop, the window's keyboard first,
// until WM_QUIT; its exit code.
int runMessageLoop(MainWindow& window);

}  // namespace vusk::win32
