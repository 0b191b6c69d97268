#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "defaults.h"
#include "mail/net/channel.h"
#include "mail/sasl/log_in_method.h"
#include "mail/smtp/smtp_dialogue.h"
#include "mail/smtp_outcome.h"

namespace vusk::mail {

// What a session needs to open: where, how protected, and as whom.
struct SessionSettings {
  TlsSettings tls;
  std::string host;
  int port = defaults::kSmtpPort;
  std::string loginName;
  std::string password;  // the secret: a password, or an OAuth 2.0 access token
  LogInMethod method;
};

// What the server's EHLO reply offers that a transaction uses.
struct ServerCapabilities {
  // SIZE (RFC 1870) was offered: MAIL FROM then declares the message's size.
  bool sizeDeclared = false;
  // The largest message the server takes, when SIZE named one.
  std::optional<std::uint64_t> sizeLimit;
  // DSN (RFC 3461) was offered: the envelope asks for delivery status
  // notices, so each vendor's server's verdict comes back to the account.
  bool deliveryNotices = false;
};

// The opening of a session on a freshly opened dialogue: the greeting, then
// EHLO with STARTTLS and AUTH (LOGIN, PLAIN, XOAUTH2 or OAUTHBEARER) as the
// settings and the server call for, or HELO when there is nothing to
// authenticate. `detail` gets a
// technical cause where there is one (TLS). Never sends a credential before
// the channel is encrypted in `starttls` mode.
SmtpOutcome openSession(SmtpDialogue& dialogue, const SessionSettings& settings, const std::string& greetingName,
                        std::string& detail, ServerCapabilities& capabilities);

}  // namespace vusk::mail
