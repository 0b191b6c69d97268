#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "mail/smtp/smtp_connection.h"
#include "settings/settings.h"
#include "workflow/window_port.h"

namespace vusk::workflow {

// Logs `connection` in to the account the settings name.
mail::SmtpOutcome logIn(mail::SmtpConnection& connection, const settings::Settings& settings);

// From a built window to a running log-in, and down again: the background
// log-in with its indicator, the close query, and the end of the program,
// whether the user closed the window or the log-in failed.
class Startup {
 public:
  // How long a closing program waits for a send still under way before it
  // cuts the connection off instead of sending QUIT.
  static constexpr std::chrono::milliseconds kQuitGrace{500};

  // `programDir` is the folder the close query cleans up (skinh.she);
  // `waitForSendWorkers` joins the send workers at shut-down.
  Startup(WindowPort& window, mail::SmtpConnection& connection, settings::Settings settings,
          std::filesystem::path programDir, std::function<void()> waitForSendWorkers);
  ~Startup();
  Startup(const Startup&) = delete;
  Startup& operator=(const Startup&) = delete;

  // The window exists and is not shown yet: the indicator reads
  // "connecting" and the log-in starts on a worker. When it fails, the
  // indicator and a message say so and the window's event loop is ended.
  void startConnecting();

  // Asked before the window closes: removes skinh.she from the program
  // directory and agrees.
  bool queryClose();

  // After the event loop (window's thread). Workers waiting on the window
  // are let go; after a close, QUIT ends the session, and a log-in or send
  // still running is cut off; after a failed log-in there is no QUIT. Every
  // worker has ended when this returns.
  void shutDown();

  // The log-in's outcome once it has ended (any thread); nothing before.
  std::optional<mail::SmtpOutcome> loginOutcome() const;

 private:
  void connectWorker();

  WindowPort& window_;
  mail::SmtpConnection& connection_;
  const settings::Settings settings_;
  const std::filesystem::path programDir_;
  const std::function<void()> waitForSendWorkers_;

  mutable std::mutex outcomeMutex_;
  std::optional<mail::SmtpOutcome> loginOutcome_;
  std::jthread connectThread_;
};

}  // namespace vusk::workflow
