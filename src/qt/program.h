#pragma once

#include <QString>

#include "mail/smtp/smtp_connection.h"
#include "qt/main_window.h"
#include "qt/window_bridge.h"
#include "settings/settings.h"
#include "workflow/startup.h"
#include "workflow/workflow.h"

namespace vusk::shell {

// One run of the program over loaded settings: the connection, the window
// with its handlers, and the start-up that logs in and takes it all down.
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
  // Declared in the order of building; taken down the other way.
  mail::SmtpConnection connection_;
  MainWindow window_;
  WindowBridge bridge_{window_};
  workflow::Workflow workflow_;
  workflow::Startup startup_;
};

}  // namespace vusk::shell
