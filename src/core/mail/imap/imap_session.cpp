// The IMAP session: its opening (greeting, STARTTLS, log-in) and its
// commands' replies.
#include "mail/imap/imap_session.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "mail/imap/imap_arguments.h"
#include "mail/mime/base64.h"
#include "mail/sasl/auth_mechanism.h"
#include "mail/smtp/secret_text.h"

namespace vusk::mail::imap {
namespace {

using Kind = WatchOutcome::Kind;
using Status = StatusResponse::Status;
using std::chrono::milliseconds;

// How long LOGOUT's end is waited for: the watch is over by then, and a
// server that is slow to say goodbye must not hold it.
constexpr milliseconds kLogOutWait{5000};

// Wipes each piece of a command that held a credential.
struct WipedOnExit {
  std::vector<std::string>& pieces;
  ~WipedOnExit() {
    for (auto& piece : pieces) wipe(piece);
  }
};

}  // namespace

ImapSession::ImapSession(Connector& connector, const ImapSettings& settings)
    : connector_(connector), settings_(settings) {}

ImapSession::~ImapSession() = default;

WatchOutcome ImapSession::outcome(Kind kind, std::string text) const {
  return WatchOutcome{.kind = kind, .host = settings_.host, .text = std::move(text)};
}

WatchOutcome ImapSession::readFailure(ImapDialogue::Read read) const {
  if (read == ImapDialogue::Read::aborted) return outcome(Kind::stopped, {});
  return outcome(Kind::serverFault, dialogue_.fault());
}

bool ImapSession::offers(std::string_view capability) const {
  return capabilities_ && capabilities_->contains(std::string(capability));
}

ImapSession::Clock::time_point ImapSession::commandLimit() const {
  return commandStart_ + dialogue_.replyTimeout() * kWholeReplyFactor;
}

std::optional<WatchOutcome> ImapSession::open() {
  if (settings_.tls.mode == TlsMode::none)
    return outcome(Kind::secureChannelFailed, "the mailbox is only read over TLS");
  const Endpoint endpoint{.host = settings_.host, .port = settings_.port, .tls = settings_.tls};
  ConnectFailure failure = ConnectFailure::none;
  std::string detail;
  if (!dialogue_.open(connector_, endpoint, failure, detail)) {
    switch (failure) {
      case ConnectFailure::socket:
        return outcome(Kind::socketFailed, detail);
      case ConnectFailure::tls:
        return outcome(Kind::secureChannelFailed, detail);
      default:
        return outcome(Kind::connectFailed, detail);
    }
  }

  phase_ = Phase::opening;
  commandStart_ = Clock::now();
  ImapResponse greeting;
  if (const auto read = dialogue_.next(greeting, commandLimit(), true); read != ImapDialogue::Read::response)
    return readFailure(read);
  const auto status = statusOf(greeting);
  if (greeting.kind != ImapResponse::Kind::untagged || !status ||
      (status->status != Status::ok && status->status != Status::preauth && status->status != Status::bye))
    return outOfStep("a greeting that is no greeting: \"" + excerpt(greeting.text) + "\"");
  if (status->status == Status::bye) {
    dialogue_.close();
    return outcome(Kind::loginRefused, status->text);
  }
  capabilities_ = capabilityCode(status->text);
  const bool preauthenticated = status->status == Status::preauth;

  if (settings_.tls.mode == TlsMode::starttls) {
    // Already logged in over plain TCP: STARTTLS can no longer be given.
    if (preauthenticated) {
      dialogue_.close();
      return outcome(Kind::secureChannelFailed, "the server logged the session in before TLS could begin");
    }
    if (auto failed = startTls()) return failed;
  } else if (!capabilities_) {
    if (auto failed = requestCapabilities()) return failed;
  }
  if (!preauthenticated) {
    if (auto failed = logIn()) return failed;
  }
  phase_ = Phase::loggedIn;
  if (!capabilities_) return requestCapabilities();
  return std::nullopt;
}

std::optional<WatchOutcome> ImapSession::requestCapabilities() {
  capabilities_.reset();
  const Reply reply = command("CAPABILITY");
  if (reply.failure) return reply.failure;
  if (!reply.ok()) return outcome(Kind::serverFault, "CAPABILITY refused: " + reply.tagged.text);
  if (!capabilities_) return outcome(Kind::serverFault, "the answer to CAPABILITY named none");
  return std::nullopt;
}

std::optional<WatchOutcome> ImapSession::startTls() {
  if (!capabilities_) {
    if (auto failed = requestCapabilities()) return failed;
  }
  if (!offers("STARTTLS")) {
    // Not a word more in the clear.
    dialogue_.close();
    return outcome(Kind::secureChannelFailed, "the server does not offer STARTTLS");
  }
  const Reply reply = command("STARTTLS");
  if (reply.failure) return reply.failure;
  if (!reply.ok()) {
    dialogue_.close();
    return outcome(Kind::secureChannelFailed, "STARTTLS refused: " + reply.tagged.text);
  }
  std::string detail;
  if (!dialogue_.startTls(detail)) return outcome(Kind::secureChannelFailed, detail);
  // What was said before the handshake no longer counts.
  return requestCapabilities();
}

// The mechanism the settings name, where the server offers it; else
// AUTHENTICATE PLAIN, then LOGIN, and an OAuth 2.0 mechanism only where
// the server takes no log-in by name and password.
std::optional<WatchOutcome> ImapSession::logIn() {
  phase_ = Phase::loggingIn;
  const auto offersMechanism = [this](AuthMechanism mechanism) {
    return offers("AUTH=" + std::string(saslNameOf(mechanism)));
  };
  const AuthMechanism wanted = settings_.method.mechanism;
  const bool loginDisabled = offers("LOGINDISABLED");
  switch (wanted) {
    case AuthMechanism::automatic:
      if (offersMechanism(AuthMechanism::plain)) return authenticate(AuthMechanism::plain);
      if (!loginDisabled) return loginCommand();
      for (const AuthMechanism oauth : {AuthMechanism::oauthbearer, AuthMechanism::xoauth2})
        if (offersMechanism(oauth)) return authenticate(oauth);
      return outcome(Kind::loginRefused, "the server offers no log-in by name and password (LOGINDISABLED)");
    case AuthMechanism::login:
      if (!loginDisabled) return loginCommand();
      break;
    case AuthMechanism::plain:
    case AuthMechanism::xoauth2:
    case AuthMechanism::oauthbearer:
      if (offersMechanism(wanted)) return authenticate(wanted);
      break;
  }
  return outcome(Kind::loginRefused,
                 "the server does not offer the log-in mechanism the settings name (" +
                     std::string(saslNameOf(wanted)) + ")");
}

// The capabilities after the log-in: those its tagged reply names, else
// those asked for afresh (RFC 3501, 6.2.2: they may have changed).
std::optional<WatchOutcome> ImapSession::loggedIn(const Step& step) {
  if (step.failure) return step.failure;
  if (step.kind != Step::Kind::tagged || step.tagged.status != Status::ok)
    return outcome(Kind::loginRefused, step.tagged.text);
  // An untagged CAPABILITY during the exchange counts too.
  if (auto named = capabilityCode(step.tagged.text)) capabilities_ = std::move(named);
  return std::nullopt;
}

// AUTHENTICATE (RFC 4959 with SASL-IR: the response on the command's line;
// else after the server's empty challenge). PLAIN gives "\0name\0password";
// XOAUTH2 and OAUTHBEARER give the account and its access token, and a
// token the server does not take comes back as a challenge holding its
// error, which the mechanism's acknowledgement answers before the server's
// refusal; that refusal then carries the error's status. A challenge
// beyond these has no answer: "*" cancels the exchange, which the server
// then refuses.
std::optional<WatchOutcome> ImapSession::authenticate(AuthMechanism mechanism) {
  // The raw response, then what is sent: its base64 and, for OAuth, the
  // acknowledgement of an error challenge.
  std::vector<std::string> secrets(2);
  const WipedOnExit wiped{secrets};
  std::string& raw = secrets[0];
  if (mechanism == AuthMechanism::plain) {
    raw += '\0';
    raw += settings_.loginName;
    raw += '\0';
    raw += settings_.password;
  } else {
    raw = oauthInitialResponse(mechanism, settings_.loginName, settings_.password, settings_.host, settings_.port);
  }
  secrets[1] = base64Encode(raw, false);
  wipe(raw);
  if (isOAuth(mechanism)) secrets.push_back(base64Encode(oauthErrorAcknowledgement(mechanism), false));
  const std::string& response = secrets[1];
  const std::size_t answerCount = secrets.size() - 1;

  const std::string command = "AUTHENTICATE " + std::string(saslNameOf(mechanism));
  const bool initialResponse = offers("SASL-IR");
  std::optional<WatchOutcome> failure;
  std::string tag;
  if (initialResponse) {
    std::string line = command + " " + response;
    tag = begin(line, failure);
    wipe(line);
  } else {
    tag = begin(command, failure);
  }
  if (tag.empty()) return failure;
  std::size_t answered = initialResponse ? 1 : 0;
  bool cancelled = false;
  std::string errorChallenge;
  capabilities_.reset();
  for (;;) {
    const Step step = awaitStep(tag, commandLimit());
    if (step.kind != Step::Kind::continuation) {
      auto result = loggedIn(step);
      if (result && result->kind == Kind::loginRefused && !errorChallenge.empty())
        if (const std::string status = oauthErrorStatus(errorChallenge); !status.empty())
          result->text += (result->text.empty() ? "" : " ") + ("(" + status + ")");
      return result;
    }
    if (cancelled) return outOfStep("a challenge after the exchange was cancelled");
    if (answered == answerCount) {
      if (auto failed = sendLine("*")) return failed;
      cancelled = true;
      continue;
    }
    if (answered > 0) errorChallenge = step.challenge;
    if (auto failed = sendLine(secrets[1 + answered])) return failed;
    ++answered;
  }
}

// LOGIN with the name and the password as quoted strings, or as literals
// each after the server's go-ahead.
std::optional<WatchOutcome> ImapSession::loginCommand() {
  std::vector<std::string> pieces = commandPieces("LOGIN", {settings_.loginName, settings_.password});
  const WipedOnExit wiped{pieces};
  std::optional<WatchOutcome> failure;
  const std::string tag = begin(pieces.front(), failure);
  if (tag.empty()) return failure;
  capabilities_.reset();
  for (std::size_t next = 1;; ++next) {
    const Step step = awaitStep(tag, commandLimit());
    if (step.kind != Step::Kind::continuation) return loggedIn(step);
    if (next == pieces.size()) return outOfStep("a continuation request after the whole LOGIN");
    if (auto failed = sendLine(pieces[next])) return failed;
  }
}

std::string ImapSession::begin(std::string_view text, std::optional<WatchOutcome>& failure) {
  commandStart_ = Clock::now();
  std::string tag = dialogue_.sendCommand(text);
  if (tag.empty())
    failure = dialogue_.writeStatus() == IoStatus::aborted ? outcome(Kind::stopped, {})
                                                           : outcome(Kind::serverFault, dialogue_.fault());
  return tag;
}

std::optional<WatchOutcome> ImapSession::sendLine(std::string_view line) {
  // The server's answer is due from now (after DONE, from the end of an
  // IDLE that may have lasted minutes).
  commandStart_ = Clock::now();
  if (dialogue_.sendLine(line)) return std::nullopt;
  if (dialogue_.writeStatus() == IoStatus::aborted) return outcome(Kind::stopped, {});
  return outcome(Kind::serverFault, dialogue_.fault());
}

ImapSession::Step ImapSession::awaitStep(const std::string& tag, Clock::time_point until,
                                         const UntaggedHandler& onUntagged) {
  Step step;
  ImapResponse response;
  for (;;) {
    const auto read = dialogue_.next(response, until, true);
    if (read != ImapDialogue::Read::response) {
      step.failure = readFailure(read);
      return step;
    }
    switch (response.kind) {
      case ImapResponse::Kind::continuation:
        step.kind = Step::Kind::continuation;
        step.challenge = response.text;
        return step;
      case ImapResponse::Kind::tagged: {
        const auto status = statusOf(response);
        if (response.tag != tag) {
          step.failure = outOfStep("a tagged reply with the tag " + excerpt(response.tag) + " where " + tag +
                                   " was awaited");
          return step;
        }
        if (!status) {
          step.failure = outOfStep("a tagged reply that is no status: \"" + excerpt(response.text) + "\"");
          return step;
        }
        step.kind = Step::Kind::tagged;
        step.tagged = *status;
        return step;
      }
      case ImapResponse::Kind::untagged: {
        if (auto failed = observe(response)) {
          step.failure = std::move(failed);
          return step;
        }
        std::string fault;
        if (onUntagged && !onUntagged(response, fault)) {
          step.failure = outOfStep(fault);
          return step;
        }
        break;
      }
    }
  }
}

ImapSession::Reply ImapSession::command(std::string_view text, const UntaggedHandler& onUntagged) {
  Reply reply;
  const std::string tag = begin(text, reply.failure);
  if (tag.empty()) return reply;
  const Step step = awaitStep(tag, commandLimit(), onUntagged);
  if (step.failure) {
    reply.failure = step.failure;
  } else if (step.kind == Step::Kind::continuation) {
    reply.failure = outOfStep("a continuation request in answer to " + std::string(text.substr(0, text.find(' '))));
  } else {
    reply.tagged = step.tagged;
  }
  return reply;
}

ImapSession::News ImapSession::waitForNews(Clock::time_point until, const std::string& idleTag,
                                           std::optional<WatchOutcome>& failure) {
  ImapResponse response;
  // A count that came with an earlier reply is news already.
  if (countAnnounced_) return News::count;
  for (;;) {
    const auto read = dialogue_.next(response, until, false);
    if (read == ImapDialogue::Read::quiet) return News::none;
    if (read != ImapDialogue::Read::response) {
      failure = readFailure(read);
      return News::none;
    }
    if (response.kind == ImapResponse::Kind::untagged) {
      if ((failure = observe(response))) return News::none;
      if (countAnnounced_) return News::count;
      continue;
    }
    // Some servers end an IDLE themselves; nothing else may be answered.
    if (response.kind == ImapResponse::Kind::tagged && !idleTag.empty() && response.tag == idleTag)
      return News::idleEnded;
    failure = outOfStep(response.kind == ImapResponse::Kind::continuation
                            ? "a continuation request nothing asked for"
                            : "a tagged reply with the tag " + excerpt(response.tag) + " while no command was waiting");
    return News::none;
  }
}

std::optional<WatchOutcome> ImapSession::observe(const ImapResponse& response) {
  if (const auto status = statusOf(response)) {
    if (status->status != Status::bye || phase_ == Phase::loggingOut) return std::nullopt;
    dialogue_.close();
    if (phase_ == Phase::loggingIn) return outcome(Kind::loginRefused, status->text);
    return outcome(Kind::serverFault, "the server ended the session: " + status->text);
  }
  if (auto capabilities = capabilityResponse(response)) {
    capabilities_ = std::move(*capabilities);
  } else if (const auto count = untaggedCount(response, "EXISTS")) {
    messageCount_ = *count;
    countAnnounced_ = true;
  } else if (untaggedCount(response, "EXPUNGE") && messageCount_ && *messageCount_ > 0) {
    --*messageCount_;
  }
  return std::nullopt;
}

WatchOutcome ImapSession::outOfStep(std::string text) {
  dialogue_.close();
  return outcome(Kind::serverFault, std::move(text));
}

void ImapSession::logOut() {
  if (dialogue_.state() != ImapDialogue::State::open) return close();
  phase_ = Phase::loggingOut;
  std::optional<WatchOutcome> failure;
  const std::string tag = begin("LOGOUT", failure);
  if (!tag.empty()) awaitStep(tag, Clock::now() + std::min(dialogue_.replyTimeout(), kLogOutWait));
  close();
}

}  // namespace vusk::mail::imap
