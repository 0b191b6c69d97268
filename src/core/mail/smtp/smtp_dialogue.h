#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mail/net/channel.h"
#include "defaults.h"
#include "mail/smtp_outcome.h"
#include "mail/smtp/smtp_reply.h"

namespace vusk::mail {

// The command-and-reply exchange with one server over one channel: it
// writes commands, reads replies, and keeps what the server sent beyond
// the reply it is reading for the next one. It knows nothing of what the
// commands mean; the log-in and the transaction drive it.
//
// State:
// - closed: no channel.
// - ready: a channel whose replies are in step with the commands.
// - outOfStep: a reply never came; a late reply would be taken for the next
//   command's, so nothing more is waited for and the channel is only good
//   for a last word before it is dropped. (A write that broke off leaves no
//   channel to say anything on: send() closes the dialogue.)
class SmtpDialogue {
 public:
  enum class State { closed, ready, outOfStep };

  // However lively the server, one reply may take at most this many reply
  // time-outs from its first byte to its end: a server trickling a byte
  // at a time, never finishing its line, cannot hold a send for ever.
  static constexpr int kWholeReplyFactor = 5;

  SmtpDialogue() = default;
  ~SmtpDialogue();
  SmtpDialogue(const SmtpDialogue&) = delete;
  SmtpDialogue& operator=(const SmtpDialogue&) = delete;

  // Opens a channel through `connector` (closing any open one); on failure
  // the outcome says whether the socket, the connection or TLS failed, and
  // `detail` holds the technical cause.
  SmtpOutcome open(Connector& connector, const Endpoint& endpoint, std::string& detail);
  // Drops the channel without a word.
  void close();
  State state() const { return state_; }

  void setReplyTimeout(std::chrono::milliseconds timeout) { replyTimeout_ = timeout; }
  std::chrono::milliseconds replyTimeout() const { return replyTimeout_; }
  // The silence allowed before the answer to a whole message, which a
  // server may give only after it has scanned it.
  void setFinalReplyTimeout(std::chrono::milliseconds timeout) { finalReplyTimeout_ = timeout; }

  // Texts that must never appear in a reply's reason (the password and its
  // encodings). Kept until forgotten, and wiped then.
  void setSecrets(std::vector<std::string> secrets);
  void forgetSecrets();

  // Writes every byte. A write that breaks off leaves the stream in an
  // unknown state: the channel is dropped (closed) and false returned.
  bool send(std::string_view bytes);

  // Waits for the next reply: complete, or ended by the reply time-out
  // (counted from the last sign of life), the limit for a whole reply, the
  // server's close, an error or the size cap. Without a complete reply the
  // dialogue is out of step.
  // The reason never holds a secret.
  const SmtpReply& waitReply() { return waitReply(replyTimeout_); }
  // The same, with the final reply's time-out.
  const SmtpReply& waitFinalReply() { return waitReply(finalReplyTimeout_); }
  const SmtpReply& lastReply() const { return reply_; }

  // Upgrades the channel to TLS (after the server agreed to STARTTLS);
  // bytes the server sent before the handshake are dropped with their
  // meaning (RFC 3207). A failed handshake closes the dialogue.
  bool startTls(std::string& detail);

  // Before a command the server has not asked for (a new transaction on an
  // idle session, the final dot): true when the server has said something
  // unasked (a 421 before it closes, a reply in the middle of the data) or
  // closed. Line ends left over from the last reply are not a sign of that.
  // What it said stays for the next waitReply.
  bool serverSpokeOrClosed();

  // The channel's local address as numbers; empty when closed or unknown.
  std::string localAddress() const { return channel_ ? channel_->localAddress() : std::string(); }

 private:
  const SmtpReply& waitReply(std::chrono::milliseconds silenceLimit);
  std::string withoutSecrets(std::string text) const;

  std::unique_ptr<Channel> channel_;
  State state_ = State::closed;
  std::chrono::milliseconds replyTimeout_{defaults::kReplyTimeoutMs};
  std::chrono::milliseconds finalReplyTimeout_{defaults::kFinalReplyTimeoutMs};
  SmtpReply reply_;
  // Bytes that came after the end of the last reply, for the next one.
  std::string pending_;
  std::vector<std::string> secrets_;
};

}  // namespace vusk::mail
