// The opening of a session: greeting, EHLO or HELO, STARTTLS and AUTH.
#include "mail/smtp_login.h"

#include <charconv>

#include "mail/base64.h"
#include "mail/secret_text.h"

namespace vusk::mail {
namespace {

using Kind = SmtpOutcome::Kind;

enum class Mechanism { none, login, plain };

// The mechanism the EHLO reply offers that we speak, LOGIN first.
Mechanism offeredMechanism(const SmtpReply& ehloReply) {
  if (const auto list = findReplyKeyword(ehloReply, "AUTH")) {
    if (hasToken(*list, "LOGIN")) return Mechanism::login;
    if (hasToken(*list, "PLAIN")) return Mechanism::plain;
    return Mechanism::none;
  }
  return findReplyKeyword(ehloReply, "AUTH=LOGIN") ? Mechanism::login : Mechanism::none;
}

// SIZE with a number names the server's limit; SIZE alone or "SIZE 0"
// names none (RFC 1870, 4).
ServerCapabilities capabilitiesOf(const SmtpReply& ehloReply) {
  ServerCapabilities capabilities;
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

    if (!dialogue_.send("EHLO " + greetingName_ + "\r\n")) return refused();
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
    switch (offeredMechanism(dialogue_.lastReply())) {
      case Mechanism::login:
        return authenticateLogin() ? SmtpOutcome{} : refused();
      case Mechanism::plain:
        return authenticatePlain() ? SmtpOutcome{} : refused();
      case Mechanism::none:
        break;
    }
    return {};
  }

 private:
  SmtpOutcome refused() const { return SmtpOutcome::atHost(Kind::loginRefused, settings_.host); }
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

  // Sends a credential and wipes it, whatever the write did.
  bool sendSecret(std::string answer) {
    const bool sent = dialogue_.send(answer);
    wipe(answer);
    return sent;
  }

  bool authenticateLogin() {
    if (!dialogue_.send("AUTH LOGIN\r\n")) return false;
    if (const auto& reply = dialogue_.waitReply(); reply.code != 334) return reply.code == 235;
    if (!dialogue_.send(base64Encode(settings_.loginName, true))) return false;
    if (const auto& reply = dialogue_.waitReply(); reply.code != 334) return reply.code == 235;
    if (!sendSecret(base64Encode(settings_.password, true))) return false;
    return dialogue_.waitReply().code == 235;
  }

  bool authenticatePlain() {
    if (!dialogue_.send("AUTH PLAIN\r\n")) return false;
    if (const auto& reply = dialogue_.waitReply(); reply.code != 334) return reply.code == 235;
    std::string token;
    token += '\0';
    token += settings_.loginName;
    token += '\0';
    token += settings_.password;
    std::string answer = base64Encode(token, true);
    wipe(token);
    if (!sendSecret(std::move(answer))) return false;
    return dialogue_.waitReply().code == 235;
  }

  SmtpDialogue& dialogue_;
  const SessionSettings& settings_;
  const std::string& greetingName_;
  std::string& detail_;
  ServerCapabilities& capabilities_;
};

}  // namespace

SmtpOutcome openSession(SmtpDialogue& dialogue, const SessionSettings& settings, const std::string& greetingName,
                        std::string& detail, ServerCapabilities& capabilities) {
  capabilities = {};
  return SessionOpening(dialogue, settings, greetingName, detail, capabilities).run();
}

}  // namespace vusk::mail
