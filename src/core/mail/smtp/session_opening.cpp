// The opening of a session: greeting, EHLO or HELO, STARTTLS and AUTH.
#include "mail/smtp/session_opening.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "mail/mime/base64.h"
#include "mail/sasl/auth_mechanism.h"
#include "mail/smtp/secret_text.h"

namespace vusk::mail {
namespace {

using Kind = SmtpOutcome::Kind;

// Whether the EHLO reply offers `mechanism`: in its AUTH line, or for
// LOGIN, where no line starts with AUTH, in an old-style "AUTH=LOGIN" line.
bool offers(const SmtpReply& ehloReply, AuthMechanism mechanism) {
  if (const auto list = findReplyKeyword(ehloReply, "AUTH")) return hasToken(*list, saslNameOf(mechanism));
  return mechanism == AuthMechanism::login && findReplyKeyword(ehloReply, "AUTH=LOGIN");
}

// The mechanism to log in with, `automatic` when there is none: the one the
// settings name if offered; else LOGIN first, then PLAIN, and an OAuth 2.0
// mechanism (OAUTHBEARER, the standard one, before XOAUTH2) only where the
// server offers neither. Nothing for a named mechanism the server lacks.
std::optional<AuthMechanism> chosenMechanism(const SmtpReply& ehloReply, AuthMechanism wanted) {
  if (wanted != AuthMechanism::automatic)
    return offers(ehloReply, wanted) ? std::optional(wanted) : std::nullopt;
  for (const AuthMechanism mechanism :
       {AuthMechanism::login, AuthMechanism::plain, AuthMechanism::oauthbearer, AuthMechanism::xoauth2})
    if (offers(ehloReply, mechanism)) return mechanism;
  return AuthMechanism::automatic;
}

// SIZE with a number names the server's limit; SIZE alone or "SIZE 0"
// names none (RFC 1870, 4).
ServerCapabilities capabilitiesOf(const SmtpReply& ehloReply) {
  ServerCapabilities capabilities;
  capabilities.deliveryNotices = findReplyKeyword(ehloReply, "DSN").has_value();
  const auto size = findReplyKeyword(ehloReply, "SIZE");
  if (!size) return capabilities;
  capabilities.sizeDeclared = true;
  std::uint64_t limit = 0;
  const auto [end, error] = std::from_chars(size->data(), size->data() + size->size(), limit);
  if (error == std::errc() && end == size->data() + size->size() && limit > 0) capabilities.sizeLimit = limit;
  return capabilities;
}

class SessionOpening {
 public:
  SessionOpening(SmtpDialogue& dialogue, const SessionSettings& settings, const std::string& greetingName,
                 std::string& detail, ServerCapabilities& capabilities)
      : dialogue_(dialogue),
        settings_(settings),
        greetingName_(greetingName),
        detail_(detail),
        capabilities_(capabilities) {}

  SmtpOutcome run() {
    if (const auto& greeting = dialogue_.waitReply(); greeting.code != 220) return greeting.refusal();
    const bool starttls = settings_.tls.mode == TlsMode::starttls;
    const bool credentials = !settings_.loginName.empty() && !settings_.password.empty();
    if (!credentials && !starttls) return helo();

    if (!dialogue_.send("EHLO " + greetingName_ + "\r\n")) return SmtpOutcome::atHost(Kind::loginRefused, settings_.host);
    if (const auto& reply = dialogue_.waitReply(); reply.code != 250) {
      if (starttls) return insecure();
      // A refused EHLO is followed by HELO; an unanswered one is not: the
      // server is silent or out of step, and a late EHLO reply would be
      // taken for HELO's.
      return reply.complete() ? helo() : reply.refusal();
    }
    // No credential and no AUTH before the channel is encrypted; the
    // mechanisms come from the EHLO reply given over TLS.
    if (starttls && !upgradeToTls()) return insecure();
    // The EHLO reply that counts: over TLS, the one given after the handshake.
    capabilities_ = capabilitiesOf(dialogue_.lastReply());
    if (!credentials) return {};
    const auto mechanism = chosenMechanism(dialogue_.lastReply(), settings_.method.mechanism);
    if (!mechanism) {
      SmtpOutcome outcome = SmtpOutcome::atHost(Kind::mechanismNotOffered, settings_.host);
      outcome.text = saslNameOf(settings_.method.mechanism);
      return outcome;
    }
    switch (*mechanism) {
      case AuthMechanism::login:
        return authenticateLogin();
      case AuthMechanism::plain:
        return authenticatePlain();
      case AuthMechanism::xoauth2:
      case AuthMechanism::oauthbearer:
        return authenticateOAuth(*mechanism);
      case AuthMechanism::automatic:
        break;
    }
    return {};
  }

 private:
  SmtpOutcome insecure() const { return SmtpOutcome::atHost(Kind::secureChannelFailed, settings_.host); }

  SmtpOutcome helo() {
    if (!dialogue_.send("HELO " + greetingName_ + "\r\n"))
      return SmtpOutcome::writeFailure(SmtpOutcome::WriteStep::other);
    if (const auto& reply = dialogue_.waitReply(); reply.code != 250) return reply.refusal();
    return {};
  }

  bool upgradeToTls() {
    if (!findReplyKeyword(dialogue_.lastReply(), "STARTTLS")) {
      detail_ = "the server does not offer STARTTLS";
      return false;
    }
    if (!dialogue_.send("STARTTLS\r\n") || dialogue_.waitReply().code != 220) {
      detail_ = "STARTTLS refused: " + dialogue_.lastReply().reason;
      return false;
    }
    if (!dialogue_.startTls(detail_)) return false;
    // What was said before the handshake no longer counts (RFC 3207).
    return dialogue_.send("EHLO " + greetingName_ + "\r\n") && dialogue_.waitReply().code == 250;
  }

  // The server's refusal of the credentials, with its own words.
  SmtpOutcome refused(const SmtpReply& reply) const {
    SmtpOutcome outcome = SmtpOutcome::atHost(Kind::loginRefused, settings_.host);
    outcome.replyCode = reply.code;
    outcome.text = reply.reason;
    return outcome;
  }

  // AUTH LOGIN: the user name and the password, each after the server's
  // challenge.
  SmtpOutcome authenticateLogin() {
    std::vector<std::string> responses{settings_.loginName, settings_.password};
    SmtpOutcome outcome = authenticate("AUTH LOGIN\r\n", responses);
    for (auto& response : responses) wipe(response);
    return outcome;
  }

  // AUTH PLAIN: "\0name\0password" after the server's challenge.
  SmtpOutcome authenticatePlain() {
    std::vector<std::string> responses(1);
    responses[0] += '\0';
    responses[0] += settings_.loginName;
    responses[0] += '\0';
    responses[0] += settings_.password;
    SmtpOutcome outcome = authenticate("AUTH PLAIN\r\n", responses);
    wipe(responses[0]);
    return outcome;
  }

  // XOAUTH2 or OAUTHBEARER: the account and its access token after the
  // server's empty challenge. A token the server does not take comes back
  // as a challenge holding its error; the exchange is then ended with the
  // mechanism's acknowledgement, and the refusal that follows carries the
  // error's status ("invalid_token", "401") after the server's words.
  SmtpOutcome authenticateOAuth(AuthMechanism mechanism) {
    std::vector<std::string> responses{
        oauthInitialResponse(mechanism, settings_.loginName, settings_.password, settings_.host, settings_.port),
        std::string(oauthErrorAcknowledgement(mechanism))};
    SmtpOutcome outcome = authenticate("AUTH " + std::string(saslNameOf(mechanism)) + "\r\n", responses);
    for (auto& response : responses) wipe(response);
    if (outcome.kind == Kind::loginRefused && !lastChallenge_.empty()) {
      if (const std::string status = oauthErrorStatus(lastChallenge_); !status.empty())
        outcome.text += (outcome.text.empty() ? "" : " ") + ("(" + status + ")");
    }
    return outcome;
  }

  // The SASL exchange (RFC 4954): the command, then each response after a
  // 334 challenge, each as one line of base64 however long (a line break
  // inside would end the response early and send the rest as commands).
  // 235 at any point is success. An exchange given up (no reply, or a
  // challenge beyond the responses we have) is cancelled with "*": any
  // other line, QUIT included, would be read as the next credential.
  SmtpOutcome authenticate(std::string_view command, const std::vector<std::string>& responses) {
    if (!dialogue_.send(command)) return SmtpOutcome::writeFailure(SmtpOutcome::WriteStep::other);
    for (std::size_t answered = 0;; ++answered) {
      const SmtpReply& reply = dialogue_.waitReply();
      if (reply.code == 235) return {};
      if (!reply.complete()) return giveUp(reply.refusal());
      if (reply.code != 334) return refused(reply);
      if (answered == responses.size()) return cancel();
      lastChallenge_ = reply.reason;
      std::string line = base64Encode(responses[answered], false);
      line += "\r\n";
      const bool sent = dialogue_.send(line);
      wipe(line);
      if (!sent) return SmtpOutcome::writeFailure(SmtpOutcome::WriteStep::other);
    }
  }

  // A challenge we have no answer for: the server answers the "*" with a
  // refusal (501), which ends the exchange in step.
  SmtpOutcome cancel() {
    if (!dialogue_.send("*\r\n")) return SmtpOutcome::writeFailure(SmtpOutcome::WriteStep::other);
    const SmtpReply& reply = dialogue_.waitReply();
    if (!reply.complete()) return giveUp(reply.refusal());
    return refused(reply);
  }

  // The server has not answered our last line and may still read the next
  // one as a credential: "*" cancels the exchange, and the connection ends
  // without QUIT (the dialogue is out of step; a QUIT could still be read
  // as a response).
  SmtpOutcome giveUp(SmtpOutcome outcome) {
    dialogue_.send("*\r\n");
    dialogue_.close();
    return outcome;
  }

  SmtpDialogue& dialogue_;
  const SessionSettings& settings_;
  const std::string& greetingName_;
  std::string& detail_;
  ServerCapabilities& capabilities_;
  std::string lastChallenge_;  // the text of the server's last 334 challenge
};

}  // namespace

SmtpOutcome openSession(SmtpDialogue& dialogue, const SessionSettings& settings, const std::string& greetingName,
                        std::string& detail, ServerCapabilities& capabilities) {
  capabilities = {};
  return SessionOpening(dialogue, settings, greetingName, detail, capabilities).run();
}

}  // namespace vusk::mail
