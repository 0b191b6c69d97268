#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "defaults.h"
#include "mail/imap/imap_response.h"
#include "mail/net/channel.h"

namespace vusk::mail::imap {

// The byte level of one IMAP connection: it writes commands under tags of
// its own, and reads the server's responses one at a time, with the time a
// reply may take when one is due and with the reader's caps. It knows
// nothing of what the commands mean; the session drives it.
//
// State:
// - closed: no channel.
// - open: a channel, and responses read in step.
// - broken: the channel gave up (closed by the server, an error, a write
//   that broke off) or sent what is no response; nothing more is read and
//   the channel is only dropped.
class ImapDialogue {
 public:
  enum class State { closed, open, broken };

  // How a wait for the next response ended.
  enum class Read {
    response,    // one came
    quiet,       // none came before the time given, and none was due
    timedOut,    // one was due and the server stayed silent too long
    closed,      // the server closed the connection
    failed,      // the socket or TLS layer failed
    aborted,     // the connector was aborted
    unreadable,  // the server sent what is no response (fault() says what)
  };

  using Clock = std::chrono::steady_clock;

  ImapDialogue() = default;
  ImapDialogue(const ImapDialogue&) = delete;
  ImapDialogue& operator=(const ImapDialogue&) = delete;

  // Opens a channel through `connector`; on failure `failure` and `detail`
  // say why.
  bool open(Connector& connector, const Endpoint& endpoint, ConnectFailure& failure, std::string& detail);
  void close();
  State state() const { return state_; }
  bool secure() const { return channel_ && channel_->secure(); }

  // Silence allowed while a reply is due, counted from the last byte.
  void setReplyTimeout(std::chrono::milliseconds timeout) { replyTimeout_ = timeout; }
  std::chrono::milliseconds replyTimeout() const { return replyTimeout_; }
  // The largest literal the next responses may hold.
  void setLiteralLimit(std::size_t bytes) { reader_.setLiteralLimit(bytes); }

  // Writes "TAG command" and CR LF under a new tag, and returns the tag;
  // empty when the write broke off (the dialogue is broken then).
  std::string sendCommand(std::string_view command);
  // Writes bytes as they are (a literal, a SASL response, "DONE"), and CR LF.
  bool sendLine(std::string_view line);
  // How the last write that broke off ended (aborted, or failed).
  IoStatus writeStatus() const { return writeStatus_; }

  // Waits for the next response until `until`. With `replyDue`, silence
  // longer than the reply time-out, or `until` passing, is a time-out;
  // without it, `until` passing is quiet.
  Read next(ImapResponse& response, Clock::time_point until, bool replyDue);
  // What made the last response unreadable, or how the channel failed.
  const std::string& fault() const { return fault_; }

  // Upgrades the channel to TLS after the server's go-ahead; whatever came
  // after the go-ahead, before the handshake, is dropped unread (RFC 3501,
  // 6.2.1: it could be anyone's).
  bool startTls(std::string& detail);

 private:
  std::unique_ptr<Channel> channel_;
  State state_ = State::closed;
  std::chrono::milliseconds replyTimeout_{defaults::kReplyTimeoutMs};
  ImapResponseReader reader_;
  std::uint32_t tags_ = 0;
  IoStatus writeStatus_ = IoStatus::ok;
  std::string fault_;
};

}  // namespace vusk::mail::imap
