#include "workflow/startup.h"

#include <system_error>

#include "credentials/command_secret_source.h"

namespace vusk::workflow {

mail::SmtpOutcome logIn(mail::SmtpConnection& connection, const settings::Settings& settings) {
  connection.setFinalReplyTimeout(std::chrono::milliseconds(settings.finalReplyTimeoutMs));
  return connection.connectSmtpServer(settings.tls, settings.host, settings.port, settings.mailbox, settings.password,
                                      settings.replyTimeoutMs, credentials::logInMethodOf(settings));
}

Startup::Startup(WindowPort& window, mail::SmtpConnection& connection, settings::Settings settings,
                 std::filesystem::path programDir, std::function<void()> waitForSendWorkers)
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
  window_.showIndicator(Indicator::connecting);
  connectThread_ = std::jthread([this] { connectWorker(); });
}

void Startup::connectWorker() {
  const mail::SmtpOutcome outcome = logIn(connection_, settings_);
  {
    std::lock_guard lock(outcomeMutex_);
    loginOutcome_ = outcome;
  }
  if (outcome.succeeded()) {
    window_.showIndicator(Indicator::connected);
    return;
  }
  window_.showIndicator(Indicator::connectFailed);
  window_.showMessage({Message::Kind::connectFailed, {SendOutcome::Kind::transportFailed, outcome}});
  window_.endEventLoop();
}

std::optional<mail::SmtpOutcome> Startup::loginOutcome() const {
  std::lock_guard lock(outcomeMutex_);
  return loginOutcome_;
}

bool Startup::queryClose() {
  // Whoever left it there, it goes; a file that cannot be removed stays.
  std::error_code error;
  std::filesystem::remove(programDir_ / "skinh.she", error);
  return true;
}

void Startup::shutDown() {
  // From here no worker waits on the window: its boxes answer Cancel and
  // its calls return at once, so joining the workers cannot deadlock.
  window_.beginClosing();
  const auto login = loginOutcome();
  if (login && !login->succeeded()) {
    // Nothing to QUIT; a send that started meanwhile stops at once.
    connection_.abort();
  } else {
    // A log-in still waiting for the server would hold the close up.
    if (!login) connection_.abort();
    // QUIT waits for a send still under way, but only for so long: the
    // program is ending, so a send or server that holds it up is cut off.
    connection_.shutdown(kQuitGrace);
  }
  if (connectThread_.joinable()) connectThread_.join();
  if (waitForSendWorkers_) waitForSendWorkers_();
}

}  // namespace vusk::workflow
