#include "qt/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>

#include <string>

#include "mail/smtp_connection.h"
#include "workflow/workflow_texts.h"
#include "qt/window_bridge.h"

namespace vusk::shell {

Startup::Startup(WindowBridge& window, mail::SmtpConnection& connection, settings::Settings settings, QString programDir,
                 std::function<void()> waitForSendWorkers)
    : window_(window),
      connection_(connection),
      settings_(std::move(settings)),
      programDir_(std::move(programDir)),
      waitForSendWorkers_(std::move(waitForSendWorkers)) {}

Startup::~Startup() {
  // Normally shutDown has joined it; this covers a start-up that never got
  // as far as the event loop.
  if (connectThread_.joinable()) {
    window_.beginClosing();
    connection_.abort();
  }
}

void Startup::startConnecting() {
  window_.setIndicator(false, std::string(workflow::texts::kConnecting));
  connectThread_ = std::jthread([this] { connectWorker(); });
}

void Startup::connectWorker() {
  const bool loggedIn = connection_.connectSmtpServer(settings_.tls, settings_.host, settings_.port, settings_.mailbox,
                                                      settings_.password, settings_.replyTimeoutMs);
  connectReturned_ = true;
  if (loggedIn) {
    window_.setIndicator(true, std::string(workflow::texts::kConnected));
    return;
  }
  window_.setIndicator(false, std::string(workflow::texts::kConnectFailed));
  window_.showMessage(std::string(workflow::texts::kConnectFailedMessage), false);
  // Dropped when the window's thread is already ending the program.
  QMetaObject::invokeMethod(this, [this] { endAfterFailedLogin(); }, Qt::QueuedConnection);
}

void Startup::endAfterFailedLogin() {
  if (phase_ != Phase::running) return;
  phase_ = Phase::endingAfterFailedLogin;
  QCoreApplication::exit(0);
}

bool Startup::queryClose() {
  // Whoever left it there, it goes; a file that cannot be removed stays.
  QFile::remove(QDir(programDir_).filePath(QStringLiteral("skinh.she")));
  return true;
}

void Startup::windowClosed() {
  if (phase_ == Phase::running) phase_ = Phase::closing;
  QCoreApplication::exit(0);
}

void Startup::shutDown() {
  // From here no worker waits on the window: its boxes answer Cancel and
  // its calls return at once, so joining the workers cannot deadlock.
  window_.beginClosing();
  if (phase_ == Phase::endingAfterFailedLogin) {
    // Nothing to QUIT; a send that started meanwhile stops at once.
    connection_.abort();
  } else {
    // A log-in still waiting for the server would hold the close up.
    if (!connectReturned_) connection_.abort();
    closeConnection();
  }
  if (connectThread_.joinable()) connectThread_.join();
  if (waitForSendWorkers_) waitForSendWorkers_();
}

void Startup::closeConnection() {
  // QUIT waits for a send still under way, but only for so long: the
  // program is ending, so a send or server that holds it up is cut off.
  connection_.shutdown(kQuitGrace);
}

}  // namespace vusk::shell
