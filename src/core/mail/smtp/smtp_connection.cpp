#include "mail/smtp/smtp_connection.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "mail/mime/base64.h"
#include "mail/smtp/greeting_name.h"
#include "mail/mime/mail_message.h"
#include "mail/mime/mailbox.h"
#include "mail/mime/message_id.h"
#include "mail/sasl/auth_mechanism.h"
#include "mail/smtp/secret_text.h"

namespace vusk::mail {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using Kind = SmtpOutcome::Kind;

// The settings of one log-in, with the secret fetched from their source
// where they have one; wiped when it goes.
class LogInSecret {
 public:
  explicit LogInSecret(const SessionSettings& settings) : settings_(settings) {}
  ~LogInSecret() { wipe(settings_.password); }
  LogInSecret(const LogInSecret&) = delete;
  LogInSecret& operator=(const LogInSecret&) = delete;

  // The fault, when the source gave no secret.
  std::optional<SecretFault> fetch(const std::atomic<bool>& stop) {
    return fetchSecretInto(settings_.method, stop, settings_.password);
  }

  const SessionSettings& settings() const { return settings_; }

 private:
  SessionSettings settings_;
};

// QUIT and the end of the channel: the reply is waited for only when the
// dialogue is in step (after a step whose reply never came the server is
// silent or out of step, and waiting would only add a time-out). True when
// the server answered 221.
bool sayQuit(SmtpDialogue& dialogue) {
  bool answered = false;
  if (dialogue.state() != SmtpDialogue::State::closed) {
    const bool inStep = dialogue.state() == SmtpDialogue::State::ready;
    dialogue.send("QUIT\r\n");
    if (inStep) answered = dialogue.waitReply().code == 221;
  }
  dialogue.close();
  return answered;
}

}  // namespace

SmtpConnection::SmtpConnection(std::unique_ptr<Connector> connector)
    : connector_(std::move(connector)), clock_(systemLocalTime) {
  prepareMessageIds();
}

SmtpConnection::~SmtpConnection() {
  std::lock_guard lock(mutex_);
  closeSession();
  if (lastSession_) wipe(lastSession_->password);
  dialogue_.forgetSecrets();
}

void SmtpConnection::abort() {
  aborted_ = true;
  connector_->abort();
}

bool SmtpConnection::shutdown(milliseconds grace) {
  // Polled rather than a timed lock: closing is rare, and the thread
  // checkers in use follow try_lock but not every timed-lock call.
  std::unique_lock lock(mutex_, std::try_to_lock);
  const auto deadline = Clock::now() + grace;
  while (!lock.owns_lock() && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(5));
    lock.try_lock();
  }
  if (!lock.owns_lock()) {
    abort();
    lock.lock();
  }
  return closeSession();
}

bool SmtpConnection::connected() const {
  std::lock_guard lock(mutex_);
  return session_ != Session::none;
}

SmtpOutcome SmtpConnection::lastOutcome() const {
  std::lock_guard lock(mutex_);
  return lastOutcome_;
}

int SmtpConnection::lastReplyCode() const {
  std::lock_guard lock(mutex_);
  return lastReplyCode_;
}

std::optional<std::uint64_t> SmtpConnection::serverSizeLimit() const {
  const std::uint64_t limit = knownSizeLimit_.load();
  if (limit == 0) return std::nullopt;
  return limit;
}

std::string SmtpConnection::lastDetail() const {
  std::lock_guard lock(mutex_);
  return lastDetail_;
}

void SmtpConnection::setFinalReplyTimeout(milliseconds timeout) {
  std::lock_guard lock(mutex_);
  dialogue_.setFinalReplyTimeout(std::max(timeout, milliseconds(1)));
}

void SmtpConnection::setClock(LocalClock clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

void SmtpConnection::setProgressCallback(ProgressCallback callback) {
  std::lock_guard lock(mutex_);
  progress_ = std::move(callback);
}

SmtpOutcome SmtpConnection::finish(SmtpOutcome outcome) {
  if (outcome.kind == Kind::serverRefused || (outcome.kind == Kind::loginRefused && outcome.replyCode != 0))
    lastReplyCode_ = outcome.replyCode;
  else
    lastReplyCode_ = outcome.succeeded() ? dialogue_.lastReply().code : -1;
  lastOutcome_ = outcome;
  return outcome;
}

SmtpOutcome SmtpConnection::connectSmtpServer(const TlsSettings& tls, const std::string& host,
                                              std::optional<int> port, const std::string& loginName,
                                              const std::string& password, std::optional<int> replyTimeoutMs,
                                              const LogInMethod& method) {
  std::lock_guard lock(mutex_);
  if (session_ != Session::none) closeSession();
  if (host.empty()) return finish(SmtpOutcome::atHost(Kind::connectFailed, host));
  dialogue_.setReplyTimeout(milliseconds(replyTimeoutMs ? std::max(*replyTimeoutMs, 1) : defaults::kReplyTimeoutMs));
  SessionSettings settings{tls, host, port.value_or(tls.mode == TlsMode::implicit ? defaults::kSmtpsPort : defaults::kSmtpPort),
                           loginName, password, method};
  SmtpOutcome outcome = open(settings);
  if (outcome) {
    if (lastSession_) wipe(lastSession_->password);
    lastSession_ = std::move(settings);
    session_ = Session::open;
    knownSizeLimit_ = capabilities_.sizeLimit.value_or(0);
  }
  return finish(std::move(outcome));
}

SmtpOutcome SmtpConnection::open(const SessionSettings& stored) {
  dialogue_.close();
  // A fetched secret (an access token) is fresh for each log-in and kept
  // no longer than the log-in needs it.
  LogInSecret secret(stored);
  if (const auto fault = secret.fetch(aborted_)) {
    SmtpOutcome outcome = SmtpOutcome::atHost(Kind::secretUnavailable, stored.host);
    outcome.secretFault = *fault;
    return outcome;
  }
  const SessionSettings& settings = secret.settings();
  dialogue_.setSecrets(secretForms(settings.loginName, settings.password, settings.host, settings.port));
  lastDetail_.clear();
  const Endpoint endpoint{settings.host, settings.port, settings.tls, defaults::kConnectTimeout,
                          dialogue_.replyTimeout()};
  SmtpOutcome outcome = dialogue_.open(*connector_, endpoint, lastDetail_);
  if (!outcome) return outcome;
  outcome = openSession(dialogue_, settings, greetingName(dialogue_.localAddress()), lastDetail_, capabilities_);
  // A failed opening still ends with QUIT; the outcome stays that of the
  // step that failed.
  if (!outcome) sayQuit(dialogue_);
  return outcome;
}

bool SmtpConnection::disconnectSmtpServer() {
  std::lock_guard lock(mutex_);
  return closeSession();
}

bool SmtpConnection::closeSession() {
  const bool answered = session_ == Session::open && sayQuit(dialogue_);
  dialogue_.close();
  session_ = Session::none;
  knownSizeLimit_ = 0;
  return answered;
}

SmtpOutcome SmtpConnection::sendMail(MailRequest request) {
  std::lock_guard lock(mutex_);
  MailMessage message;
  message.setClock(clock_);
  message.subject = std::move(request.subject);
  message.body = std::move(request.body);
  message.attachments = std::move(request.attachments);
  if (!addAddressList(request.to, message.toList) || !addAddressList(request.cc, message.ccList) ||
      !addAddressList(request.bcc, message.bccList))
    return finish(SmtpOutcome::of(Kind::badRecipientAddress));
  const auto from = parseMailbox(request.sender);
  if (!from) return finish(SmtpOutcome::of(Kind::badSenderAddress));
  if (from->isSet()) message.from = *from;
  const auto reply = parseMailbox(request.replyTo.value_or(request.sender));
  if (!reply) return finish(SmtpOutcome::of(Kind::badReplyAddress));
  if (reply->isSet()) message.replyTo = *reply;
  message.messageId = newMessageId(message.from.address);
  if (session_ == Session::none) return finish(SmtpOutcome::of(Kind::notConnected));
  if (message.toList.empty() && message.ccList.empty() && message.bccList.empty())
    return finish(SmtpOutcome::of(Kind::noRecipient));
  if (auto reopened = ensureSessionOpen(); !reopened) return finish(std::move(reopened));
  SmtpOutcome outcome = runTransaction(dialogue_, message, progress_, capabilities_);
  if (outcome) {
    outcome.messageId = message.messageId;
    outcome.text = dialogue_.lastReply().reason;
  }
  // A transaction that broke off leaves no usable dialogue: the next send
  // starts a new session before MAIL FROM.
  if (dialogue_.state() != SmtpDialogue::State::ready) session_ = Session::lost;
  return finish(std::move(outcome));
}

SmtpOutcome SmtpConnection::ensureSessionOpen() {
  if (session_ == Session::open && dialogue_.state() == SmtpDialogue::State::ready &&
      !dialogue_.serverSpokeOrClosed())
    return {};
  if (!lastSession_) return SmtpOutcome::of(Kind::notConnected);
  // Nothing of this message has been written yet, so one new session is
  // safe. A failed one leaves the session lost, so that the next send
  // tries again.
  dialogue_.close();
  SmtpOutcome outcome = open(*lastSession_);
  session_ = outcome ? Session::open : Session::lost;
  if (outcome) knownSizeLimit_ = capabilities_.sizeLimit.value_or(0);
  return outcome;
}

}  // namespace vusk::mail
