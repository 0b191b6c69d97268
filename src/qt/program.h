#pragma once

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>

#include "qt/main_window.h"
#include "qt/window_bridge.h"
#include "settings/settings.h"
#include "setup/provider_table.h"
#include "workflow/account_setup.h"
#include "workflow/session.h"

namespace vusk::shell {

class SetupBridge;
class SetupDialog;

// Binds the window's events, and the bridge's results lists, to the
// session's handlers, and the window's close query to the session's.
void bindToSession(MainWindow& window, WindowBridge& bridge, workflow::Session& session);

// Where the account set-up writes, and the servers it proposes from.
struct SetupPlace {
  // Nothing: no place for a settings file can be named, and no set-up is
  // offered.
  std::optional<workflow::AccountSetupOptions> options;
  // The deployer's provider rows (--providers FILE) that the options'
  // proposal sources point at, kept as long as the place; may be null.
  std::shared_ptr<const setup::ProviderTable> deployerTable;
};

// One run of the program over loaded settings: the window, and the core's
// session behind it, bound to the window's signals.
class Program {
 public:
  // `programDir` is the folder the close query cleans up (skinh.she);
  // `setupPlace` where the set-up on demand writes (none offered without).
  Program(const settings::Settings& settings, const QString& programDir, SetupPlace setupPlace = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Shows the window and runs until it is closed or the log-in failed;
  // every worker has ended when it returns. The exit code.
  int run();

  MainWindow& window() { return window_; }
  // The set-up dialog opened on demand, while it is open; else null.
  SetupDialog* setupDialog() const;
  // Settings a set-up on demand saved: the program is to start again with
  // them (the window closed itself after the set-up for that).
  const std::optional<settings::Settings>& settingsForNextRun() const { return settingsForNextRun_; }

 private:
  // The account set-up on demand, over the window, with the current
  // account's servers filled in.
  void openSetup();
  void closeSetup();

  const settings::Settings settings_;
  const SetupPlace setupPlace_;
  std::optional<settings::Settings> settingsForNextRun_;
  // Declared in the order of building; taken down the other way, so the
  // session's workers have ended before the window goes.
  MainWindow window_;
  WindowBridge bridge_{window_};
  workflow::Session session_;
  // The set-up on demand: its bridge goes before its dialog, both before
  // the window.
  std::unique_ptr<SetupDialog> setupDialog_;
  std::unique_ptr<SetupBridge> setupBridge_;
};

// Runs the program over `settings` until it ends; after a set-up on demand
// saved new settings, the session is shut down as at a close and the
// program starts again with them (a new window logging in anew). The exit
// code of the last run.
int runProgram(settings::Settings settings, const QString& programDir, const SetupPlace& setupPlace);

}  // namespace vusk::shell
