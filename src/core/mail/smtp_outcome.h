#pragma once

#include <cstdint>
#include <string>

#include "mail/secret_fault.h"

namespace vusk::mail {

// How a log-in or a send ended. The transport does not word it: the front
// ends turn it into the user's text (wording/describe.h), and callers
// decide by its kind, never by a text.
struct SmtpOutcome {
  enum class Kind {
    done,                 // logged in, or the final dot answered positively
    notConnected,         // no log-in has succeeded (or it was ended)
    noRecipient,
    badRecipientAddress,  // the To, Cc or Bcc list holds a malformed piece
    badSenderAddress,
    badReplyAddress,
    socketFailed,         // the system gave no socket
    connectFailed,        // the server could not be reached
    secureChannelFailed,  // TLS could not be set up or was not offered
    loginRefused,         // the server refused the credentials (or EHLO could not be sent)
    mechanismNotOffered,  // the log-in mechanism the settings ask for is not
                          // offered by the server (`text`: its SASL name)
    secretUnavailable,    // the secret for the log-in could not be fetched
                          // (`secretFault` says why); nothing was sent
    writeFailed,          // a write broke off; `step` says which
    replyTimedOut,        // no reply within the time-out, or the server closed
    networkError,         // the socket reported an error, or the wait was aborted
    serverRefused,        // a complete reply that is not the positive one
    replyUnreadable,      // bytes that never made a complete reply
    messageTooLarge,      // larger than the server's SIZE: nothing was sent
    attachmentUnreadable, // an attachment's file could not be read whole: the
                          // transaction was reset, or the connection closed
                          // before the data's end; nothing was delivered
    replyBeforeDataEnd,   // the server answered before the data had ended:
                          // out of step, so the connection was closed
                          // without the final dot; nothing was delivered
    finalReplyUnknown,    // the data ended, but no answer to it could be
                          // read (time-out, close, unreadable bytes): the
                          // server may have taken the mail
  };
  // What was being written when a write broke off: the header block, the
  // body, an attachment's content, or anything else (a command, a part
  // head, the closing lines).
  enum class WriteStep { other, header, body, attachment };

  Kind kind = Kind::done;
  WriteStep step = WriteStep::other;
  int replyCode = 0;  // serverRefused, loginRefused: the server's code
  // serverRefused, loginRefused: the reply's last line as the server gave
  // it (without its code; empty when the log-in failed without a reply);
  // replyUnreadable: what arrived; a sent mail: the server's answer to the
  // final dot. Credentials never appear in it.
  std::string text{};
  // connectFailed, secureChannelFailed, loginRefused, mechanismNotOffered,
  // secretUnavailable: the server's name.
  std::string host{};
  // done, after a send: the mail's Message-ID (text: the server's answer
  // to the final dot, which names its queue entry).
  std::string messageId{};
  // secretUnavailable: why.
  SecretFault secretFault{};
  // messageTooLarge: the message's size and the server's limit, in bytes.
  std::uint64_t messageBytes = 0;
  std::uint64_t sizeLimit = 0;

  bool succeeded() const { return kind == Kind::done; }
  explicit operator bool() const { return succeeded(); }

  static SmtpOutcome of(Kind kind) { return SmtpOutcome{.kind = kind}; }
  static SmtpOutcome writeFailure(WriteStep step) { return {.kind = Kind::writeFailed, .step = step}; }
  static SmtpOutcome atHost(Kind kind, std::string host) { return {.kind = kind, .host = std::move(host)}; }
};

}  // namespace vusk::mail
