#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "settings/settings.h"

namespace vusk::mail {
class SmtpConnection;
}

namespace vusk::shell {

class WindowBridge;

// From a built window to a running log-in, and down again: the background
// log-in with its indicator, the close query, and the end of the program,
// whether the user closed the window or the log-in failed.
class Startup : public QObject {
  Q_OBJECT

 public:
  // How long a closing program waits for a send still under way before it
  // cuts the connection off instead of sending QUIT.
  static constexpr std::chrono::milliseconds kQuitGrace{500};

  Startup(WindowBridge& window, mail::SmtpConnection& connection, settings::Settings settings, QString programDir,
          std::function<void()> waitForSendWorkers);
  ~Startup() override;
  Startup(const Startup&) = delete;
  Startup& operator=(const Startup&) = delete;

  // The window exists and is not shown yet: the indicator reads
  // "连接服务器中.." and the log-in starts on a worker.
  void startConnecting();

  // Asked before the window closes: removes skinh.she from the program
  // directory and agrees.
  bool queryClose();

  // The window has closed: the event loop ends with exit code 0.
  void windowClosed();

  // After the event loop (window's thread). Workers waiting on the window
  // are let go; after a close, QUIT ends the session, and a log-in or send
  // still running is cut off; after a failed log-in there is no QUIT. Every
  // worker has ended when this returns.
  void shutDown();

 private:
  enum class Phase { running, closing, endingAfterFailedLogin };

  void connectWorker();
  void endAfterFailedLogin();
  void closeConnection();

  WindowBridge& window_;
  mail::SmtpConnection& connection_;
  const settings::Settings settings_;
  const QString programDir_;
  const std::function<void()> waitForSendWorkers_;

  Phase phase_ = Phase::running;  // window's thread only
  std::atomic<bool> connectReturned_{false};
  std::jthread connectThread_;
};

}  // namespace vusk::shell
