#pragma once

#include <QString>

#include "qt/main_window.h"
#include "qt/window_bridge.h"
#include "settings/settings.h"
#include "workflow/session.h"

namespace vusk::shell {

// Binds the window's events, and the bridge's results lists, to the
// session's handlers, and the window's close query to the session's.
void bindToSession(MainWindow& window, WindowBridge& bridge, workflow::Session& session);

// One run of the program over loaded settings: the window, and the core's
// session behind it, bound to the window's signals.
class Program {
 public:
  // `programDir` is the folder the close query cleans up (skinh.she).
  Program(const settings::Settings& settings, const QString& programDir);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Shows the window and runs until it is closed or the log-in failed;
  // every worker has ended when it returns. The exit code.
  int run();

  MainWindow& window() { return window_; }

 private:
  // Declared in the order of building; taken down the other way, so the
  // session's workers have ended before the window goes.
  MainWindow window_;
  WindowBridge bridge_{window_};
  workflow::Session session_;
};

}  // namespace vusk::shell
