#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "defaults.h"
#include "mail/net/channel.h"
#include "mail/sasl/log_in_method.h"

namespace vusk::mail::imap {

// Where the account's mailbox is read and as whom. TLS is always used
// (implicit, or STARTTLS before any credential); a mode of none is refused
// before anything is sent.
struct ImapSettings {
  std::string host;
  int port = defaults::kImapsPort;
  TlsSettings tls{.mode = TlsMode::implicit, .caFile = {}};
  std::string loginName;
  std::string password;  // the secret: a password, or an OAuth 2.0 access token
  LogInMethod method;    // the mechanism; where the secret is fetched from when not `password`
};

// How a watch ended. Only `ended` is a watch that ran its course; every
// other kind says why it stopped early, for the user to be told why no
// more verdicts came. The text never holds the password.
struct WatchOutcome {
  enum class Kind {
    ended,                // the deadline passed, or the handler asked to stop
    stopped,              // stop() was called
    socketFailed,
    connectFailed,        // the server could not be reached
    secureChannelFailed,  // TLS failed, or STARTTLS was not offered
    loginRefused,         // the server refused the credentials (or offers no log-in over TLS,
                          // or not the mechanism the settings name)
    secretUnavailable,    // the secret could not be fetched (`secretFault`); nothing was sent
    mailboxUnavailable,   // the inbox could not be opened read-only
    serverFault,          // the server broke the protocol: garbage, a reply too large, silence
  };
  Kind kind = Kind::ended;
  std::string host{};  // the server's name
  std::string text{};  // the server's words or the technical cause, raw (escaped by the wording)
  SecretFault secretFault{};  // secretUnavailable: why
};

// One message that arrived in the inbox, as far as it was read: its first
// `kMessagePrefixBytes` at most (a returned message's headers and the
// report that names it come first; a quoted sample after them need not be
// read).
struct ArrivedMessage {
  std::uint32_t uid = 0;
  std::string bytes;
  bool truncated = false;
};

inline constexpr std::size_t kMessagePrefixBytes = 256 * 1024;

// How long before `since` a message may have arrived and still be handed
// over: the server's clock and ours may differ by that much.
inline constexpr std::chrono::minutes kArrivalSlack{10};

// At most this many messages are looked at each time the inbox is
// searched, the newest: a mailbox that holds (or suddenly gets) a great many
// costs no more than these.
inline constexpr std::uint32_t kMessagesConsidered = 500;

// An IDLE is ended and given anew at least this often: servers drop
// clients idle for 30 minutes (RFC 2177), and routers forget quiet
// connections sooner.
inline constexpr std::chrono::minutes kIdleRenewal{9};

// Told of each message as it arrives; returns false to end the watch
// (every verdict is final).
using MessageHandler = std::function<bool(const ArrivedMessage&)>;

// Watches the account's inbox read-only (EXAMINE; bodies fetched with
// BODY.PEEK; nothing is stored, copied, moved or expunged), from a moment
// just before the send: messages delivered since then are handed over
// once each, those already there at the start too. Waits with IDLE where
// the server offers it, else polls; either way it sleeps in the system
// between events.
class MailboxWatch {
 public:
  MailboxWatch(std::unique_ptr<Connector> connector, ImapSettings settings);
  ~MailboxWatch();
  MailboxWatch(const MailboxWatch&) = delete;
  MailboxWatch& operator=(const MailboxWatch&) = delete;

  // Runs until `deadline`, until `onMessage` returns false, until stop(),
  // or until the connection fails; then logs out where it still can.
  // `since`: the send's start; messages the server received more than a
  // few minutes before it are not handed over.
  WatchOutcome run(std::chrono::system_clock::time_point since, std::chrono::steady_clock::time_point deadline,
                   const MessageHandler& onMessage);

  // From any thread: ends run() at once (its connector is aborted). A
  // watch once stopped stays stopped.
  void stop();

  // The silence allowed while a reply is due (one minute unless set).
  void setReplyTimeout(std::chrono::milliseconds timeout) { replyTimeout_ = timeout; }
  // How often a server without IDLE is asked for news, and how often an
  // IDLE is renewed.
  void setPollInterval(std::chrono::milliseconds interval) { pollInterval_ = interval; }
  void setIdleRenewal(std::chrono::milliseconds interval) { idleRenewal_ = interval; }

 private:
  std::unique_ptr<Connector> connector_;
  ImapSettings settings_;
  std::atomic<bool> stopRequested_{false};
  std::chrono::milliseconds replyTimeout_{defaults::kReplyTimeoutMs};
  std::chrono::milliseconds pollInterval_ = defaults::kImapPollInterval;
  std::chrono::milliseconds idleRenewal_ = kIdleRenewal;
};

}  // namespace vusk::mail::imap
