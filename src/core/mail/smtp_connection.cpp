#include "mail/smtp_connection.h"

#include <chrono>
#include <thread>

#include "mail/base64.h"
#include "mail/reason_texts.h"

namespace vusk::mail {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

std::string withHost(std::string_view pattern, const std::string& host) {
  std::string text(pattern);
  if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, host);
  return text;
}

// Overwrites a secret before its memory is released.
void wipe(std::string& secret) {
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
}

// Replaces every occurrence of a secret: a server that echoes what it was
// sent during AUTH must not get a password shown in a reason. A secret of a
// few bytes would only mangle ordinary text.
std::string redacted(std::string text, const std::vector<std::string>& secrets) {
  constexpr std::size_t kShortest = 4;
  for (const auto& secret : secrets) {
    if (secret.size() < kShortest) continue;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 8))
      text.replace(at, secret.size(), "********");
  }
  return text;
}

}  // namespace

SmtpConnection::SmtpConnection(std::unique_ptr<Connector> connector) : connector_(std::move(connector)) {}

SmtpConnection::~SmtpConnection() {
  std::lock_guard lock(mutex_);
  closeSession();
  if (lastSession_) wipe(lastSession_->password);
  forgetSecrets();
}

void SmtpConnection::abort() { connector_->abort(); }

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
  return connected_;
}

int SmtpConnection::lastReplyCode() const {
  std::lock_guard lock(mutex_);
  return reply_.code;
}

std::string SmtpConnection::lastReason() const {
  std::lock_guard lock(mutex_);
  return lastReason_;
}

std::string SmtpConnection::lastDetail() const {
  std::lock_guard lock(mutex_);
  return lastDetail_;
}

void SmtpConnection::setClock(LocalClock clock) {
  std::lock_guard lock(mutex_);
  message_.setClock(std::move(clock));
}

bool SmtpConnection::connectSmtpServer(const TlsSettings& tls, const std::string& host, std::optional<int> port,
                                       const std::string& loginName, const std::string& password,
                                       std::optional<int> replyTimeoutMs) {
  std::lock_guard lock(mutex_);
  if (connected_) closeSession();
  if (host.empty()) return false;
  replyTimeoutMs_ = replyTimeoutMs ? std::max(*replyTimeoutMs, 1) : kDefaultReplyTimeoutMs;
  SessionSettings settings{tls, host, port.value_or(tls.mode == TlsMode::implicit ? kSmtpsPort : kSmtpPort),
                           loginName, password};
  if (!openSession(settings)) return false;
  if (lastSession_) wipe(lastSession_->password);
  lastSession_ = std::move(settings);
  return true;
}

std::string SmtpConnection::withoutSecrets(std::string text) const { return redacted(std::move(text), secrets_); }

void SmtpConnection::forgetSecrets() {
  for (auto& secret : secrets_) wipe(secret);
  secrets_.clear();
}

bool SmtpConnection::openSession(const SessionSettings& settings) {
  dropChannel();
  forgetSecrets();
  if (!settings.password.empty()) {
    std::string plainToken = std::string(1, '\0') + settings.loginName + std::string(1, '\0') + settings.password;
    secrets_ = {settings.password, base64Encode(settings.password, false), base64Encode(plainToken, false)};
    wipe(plainToken);
  }
  lastDetail_.clear();
  Endpoint endpoint{settings.host, settings.port, settings.tls, milliseconds(30000), milliseconds(replyTimeoutMs_)};
  ConnectFailure failure = ConnectFailure::none;
  channel_ = connector_->open(endpoint, failure, lastDetail_);
  if (!channel_) {
    switch (failure) {
      case ConnectFailure::socket:
        lastReason_ = reasons::kCreateSocketFailed;
        break;
      case ConnectFailure::tls:
        lastReason_ = withHost(reasons::kSecureChannelFailed, settings.host);
        break;
      default:
        lastReason_ = withHost(reasons::kConnectServerFailed, settings.host);
        break;
    }
    return false;
  }
  connected_ = true;

  // On a failure the closing sequence runs, but the reason stays that of
  // the step that failed.
  auto fail = [this](std::string reason) {
    closeSession();
    lastReason_ = std::move(reason);
    return false;
  };
  if (!waitReply(220)) return fail(lastReason_);

  const std::string greetingName = localGreetingName();
  bool heloNeeded = true;
  switch (logIn(greetingName, settings, heloNeeded)) {
    case LoginResult::ok:
      break;
    case LoginResult::refused:
      return fail(withHost(reasons::kLoginServerFailed, settings.host));
    case LoginResult::insecure:
      return fail(withHost(reasons::kSecureChannelFailed, settings.host));
    case LoginResult::unanswered:
      return fail(lastReason_);
  }
  if (!heloNeeded) return true;
  if (!sendText("HELO " + greetingName + "\r\n")) return fail(std::string(reasons::kSendDataFailed));
  if (!waitReply(250)) return fail(lastReason_);
  return true;
}

SmtpConnection::LoginResult SmtpConnection::logIn(const std::string& greetingName, const SessionSettings& settings,
                                                  bool& heloNeeded) {
  const bool starttls = settings.tls.mode == TlsMode::starttls;
  const bool credentials = !settings.loginName.empty() && !settings.password.empty();
  if (!credentials && !starttls) return LoginResult::ok;
  if (!sendText("EHLO " + greetingName + "\r\n")) return LoginResult::refused;
  if (!waitReply(250)) {
    if (starttls) return LoginResult::insecure;
    // A refused EHLO is followed by HELO; an unanswered one is not: the
    // server is silent or out of step, and a late EHLO reply would be taken
    // for HELO's.
    return reply_.code == -1 ? LoginResult::unanswered : LoginResult::ok;
  }
  heloNeeded = false;
  // No credential and no AUTH before the channel is encrypted; the
  // mechanisms come from the EHLO reply given over TLS.
  if (starttls && !upgradeToTls(greetingName)) return LoginResult::insecure;
  if (!credentials) return LoginResult::ok;

  enum class Mechanism { none, login, plain } mechanism = Mechanism::none;
  if (const auto list = findReplyKeyword("AUTH")) {
    if (hasToken(*list, "LOGIN"))
      mechanism = Mechanism::login;
    else if (hasToken(*list, "PLAIN"))
      mechanism = Mechanism::plain;
  } else if (findReplyKeyword("AUTH=LOGIN")) {
    mechanism = Mechanism::login;
  }
  switch (mechanism) {
    case Mechanism::login:
      return authenticateLogin(settings) ? LoginResult::ok : LoginResult::refused;
    case Mechanism::plain:
      return authenticatePlain(settings) ? LoginResult::ok : LoginResult::refused;
    case Mechanism::none:
      break;
  }
  return LoginResult::ok;
}

bool SmtpConnection::upgradeToTls(const std::string& greetingName) {
  if (!findReplyKeyword("STARTTLS")) {
    lastDetail_ = "the server does not offer STARTTLS";
    return false;
  }
  if (!sendText("STARTTLS\r\n") || !waitReply(220)) {
    lastDetail_ = "STARTTLS refused: " + lastReason_;
    return false;
  }
  if (!channel_->startTls(lastDetail_)) {
    // A broken handshake leaves no stream to say anything more on.
    dropChannel();
    return false;
  }
  // What was said before the handshake no longer counts (RFC 3207).
  return sendText("EHLO " + greetingName + "\r\n") && waitReply(250);
}

bool SmtpConnection::authenticateLogin(const SessionSettings& settings) {
  if (!sendText("AUTH LOGIN\r\n")) return false;
  if (!waitReply(334)) return reply_.code == 235;
  std::string answer = base64Encode(settings.loginName, true);
  const bool nameSent = sendText(answer);
  if (!nameSent) return false;
  if (!waitReply(334)) return reply_.code == 235;
  answer = base64Encode(settings.password, true);
  const bool passwordSent = sendText(answer);
  wipe(answer);
  if (!passwordSent) return false;
  waitReply(0);
  return reply_.code == 235;
}

bool SmtpConnection::authenticatePlain(const SessionSettings& settings) {
  if (!sendText("AUTH PLAIN\r\n")) return false;
  if (!waitReply(334)) return reply_.code == 235;
  std::string token;
  token += '\0';
  token += settings.loginName;
  token += '\0';
  token += settings.password;
  std::string answer = base64Encode(token, true);
  wipe(token);
  const bool sent = sendText(answer);
  wipe(answer);
  if (!sent) return false;
  waitReply(0);
  return reply_.code == 235;
}

bool SmtpConnection::disconnectSmtpServer() {
  std::lock_guard lock(mutex_);
  return closeSession();
}

bool SmtpConnection::closeSession() {
  bool answered = false;
  if (connected_) {
    // After a step whose reply never came the server is silent or out of
    // step: QUIT is still said, but waiting for its reply would only add a
    // second time-out to the call.
    const bool inStep = reply_.code != -1;
    sendText("QUIT\r\n");
    if (inStep) answered = waitReply(221);
    connected_ = false;
  }
  dropChannel();
  return answered;
}

void SmtpConnection::dropChannel() { channel_.reset(); }

bool SmtpConnection::sendText(std::string_view bytes) {
  if (!channel_) return false;
  if (channel_->writeAll(bytes) == IoStatus::ok) return true;
  // A write that broke off leaves the stream in an unknown state.
  dropChannel();
  return false;
}

bool SmtpConnection::waitReply(int expectedCode) {
  reply_ = SmtpReply{};
  lastReason_.clear();
  SmtpReplyAssembler assembler;
  std::string_view failure = reasons::kNetworkError;
  const milliseconds timeout(replyTimeoutMs_);
  auto lastActivity = Clock::now();
  // Our own bytes still on their way (a large message over a slow link
  // drains from the socket long after the last write): while they move,
  // the server is receiving, and its silence is no time-out yet. The queue
  // is looked at every kDrainLook while it holds anything; a decrease
  // counts as activity at the moment it is seen.
  constexpr milliseconds kDrainLook(50);
  std::size_t unsent = channel_ ? channel_->unsentBytes() : 0;
  char buffer[4096];
  while (channel_) {
    const auto quiet = std::chrono::duration_cast<milliseconds>(Clock::now() - lastActivity);
    if (quiet > timeout) {
      failure = reasons::kReceiveTimeout;
      break;
    }
    auto wait = timeout - quiet + milliseconds(1);
    if (unsent > 0) wait = std::min(wait, kDrainLook);
    const ReadResult read = channel_->readSome(buffer, sizeof buffer, wait);
    if (read.status == IoStatus::ok) {
      lastActivity = Clock::now();
      assembler.append(std::string_view(buffer, read.bytes));
      if (assembler.complete() || assembler.full()) break;
      continue;
    }
    if (read.status == IoStatus::timeout) {
      if (unsent > 0) {
        const std::size_t stillUnsent = channel_->unsentBytes();
        if (stillUnsent < unsent) lastActivity = Clock::now();
        unsent = stillUnsent;
      }
      continue;
    }
    if (read.status == IoStatus::closed) {
      // Nothing more can come: the wait would end by its time-out, with
      // the same reason, so it ends now.
      failure = reasons::kReceiveTimeout;
      break;
    }
    failure = reasons::kNetworkError;
    break;
  }
  reply_ = assembler.finish(failure, expectedCode);
  lastReason_ = withoutSecrets(reply_.reason);
  return assembler.complete() && reply_.code == expectedCode;
}

std::optional<std::string> SmtpConnection::findReplyKeyword(std::string_view word) const {
  return mail::findReplyKeyword(reply_, word);
}

}  // namespace vusk::mail
