#pragma once

// Server sides shared by the protocol tests, and the client settings they
// are written for.

#include <cstddef>
#include <optional>
#include <string>

#include "mail/mime/attachment_file.h"
#include "mail/smtp/greeting_name.h"
#include "mail/smtp/smtp_connection.h"
#include "support/scripted_peer.h"
#include "wording/describe.h"

namespace vusk::mail::protocol {

using test::PeerScript;
using test::ScriptedPeer;

inline const TlsSettings kPlainTcp{TlsMode::none, {}};
inline const std::string kHost = "127.0.0.1";

inline const std::string kLoginName = "sender@example.org";
inline const std::string kPassword = "s3cret pass";
// base64 of kLoginName, of kPassword and of "\0" kLoginName "\0" kPassword.
inline const std::string kLoginNameBase64 = "c2VuZGVyQGV4YW1wbGUub3Jn";
inline const std::string kPasswordBase64 = "czNjcmV0IHBhc3M=";
inline const std::string kPlainTokenBase64 = "AHNlbmRlckBleGFtcGxlLm9yZwBzM2NyZXQgcGFzcw==";
// base64 of XOAUTH2's response with kPassword as the access token:
// "user=" kLoginName ^A "auth=Bearer " kPassword ^A ^A.
inline const std::string kXoauth2Base64 = "dXNlcj1zZW5kZXJAZXhhbXBsZS5vcmcBYXV0aD1CZWFyZXIgczNjcmV0IHBhc3MBAQ==";

inline const std::string kSender = "sender@example.org";

inline bool connectTo(SmtpConnection& smtp, const ScriptedPeer& peer, const std::string& loginName = {},
                      const std::string& password = {}, std::optional<int> replyTimeoutMs = {},
                      const LogInMethod& method = {}) {
  return smtp.connectSmtpServer(kPlainTcp, kHost, peer.port(), loginName, password, replyTimeoutMs, method)
      .succeeded();
}

// A message to one or more recipients, without attachments: the outcome,
// and the reason as the user reads it (empty when sent).
inline SmtpOutcome sendMailTo(SmtpConnection& smtp, const std::string& to) {
  return smtp.sendMail({.subject = "subject", .body = "body text", .to = to, .sender = kSender});
}
inline std::string sendTo(SmtpConnection& smtp, const std::string& to) {
  return wording::describe(sendMailTo(smtp, to));
}
// The same with a file attached.
inline std::string sendTo(SmtpConnection& smtp, const std::string& to, const std::string& attachmentPath) {
  auto attachment = loadAttachmentFile(attachmentPath);
  if (!attachment) return "cannot read " + attachmentPath;
  return wording::describe(smtp.sendMail(
      {.subject = "subject", .body = "body text", .to = to, .sender = kSender, .attachments = {*attachment}}));
}

inline PeerScript greeting() { return PeerScript().send("220 peer.test ESMTP ready\r\n"); }

// Greeting and HELO: what a client without credentials does.
inline PeerScript heloOpening() { return greeting().expect("HELO ", "250 peer.test\r\n"); }

// Greeting, EHLO and AUTH LOGIN accepted for kLoginName and kPassword;
// the EHLO reply offers `extensions` (whole lines) too.
inline PeerScript loginOpening(const std::string& extensions = {}) {
  return greeting()
      .expect("EHLO ", "250-peer.test\r\n" + extensions + "250 AUTH LOGIN PLAIN\r\n")
      .expect("AUTH LOGIN", "334 VXNlcm5hbWU6\r\n")
      .expect(kLoginNameBase64, "334 UGFzc3dvcmQ6\r\n")
      .expect(kPasswordBase64, "235 2.7.0 accepted\r\n");
}

// A transaction with `recipients` RCPT TO commands, every step accepted,
// up to the message's final dot: the answer to it is the caller's.
inline PeerScript messageUpToTheFinalDot(std::size_t recipients = 1) {
  PeerScript script;
  script.expect("MAIL FROM:<", "250 2.1.0 ok\r\n");
  for (std::size_t i = 0; i < recipients; ++i) script.expect("RCPT TO:<", "250 2.1.5 ok\r\n");
  return script.expect("DATA", "354 go ahead\r\n").receiveUntil("\r\n.\r\n");
}

// One accepted transaction with `recipients` RCPT TO commands.
inline PeerScript acceptedMessage(std::size_t recipients = 1) {
  return messageUpToTheFinalDot(recipients).send("250 2.0.0 queued\r\n");
}

inline PeerScript quitExchange() { return PeerScript().expect("QUIT", "221 bye\r\n"); }

// "HELO name" or "EHLO name" as this machine's client sends it to a
// peer on the loopback address.
inline std::string greetingLine(const std::string& verb) { return verb + " " + greetingName(kHost); }

}  // namespace vusk::mail::protocol
