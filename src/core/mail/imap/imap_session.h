#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "mail/imap/imap_dialogue.h"
#include "mail/imap/imap_response_data.h"
#include "mail/imap/mailbox_watch.h"
#include "mail/sasl/auth_mechanism.h"

namespace vusk::mail::imap {

// One logged-in IMAP session: the opening (greeting, STARTTLS, log-in,
// capabilities), the commands the watch gives, one at a time, and the
// facts every response may change whatever command it answers (the
// mailbox's message count, the capabilities, the server's goodbye).
//
// Every failure is an outcome: the watch ends with it. A BYE is a refusal
// during the log-in, a fault after it, and expected only after LOGOUT.
class ImapSession {
 public:
  using Clock = ImapDialogue::Clock;

  // However lively the server, one command's replies may take at most
  // this many reply time-outs from the command to its tagged end: a server
  // that trickles, or that sends untagged responses without end, cannot
  // hold the watch for ever.
  static constexpr int kWholeReplyFactor = 5;

  ImapSession(Connector& connector, const ImapSettings& settings);
  ~ImapSession();
  ImapSession(const ImapSession&) = delete;
  ImapSession& operator=(const ImapSession&) = delete;

  void setReplyTimeout(std::chrono::milliseconds timeout) { dialogue_.setReplyTimeout(timeout); }
  void setLiteralLimit(std::size_t bytes) { dialogue_.setLiteralLimit(bytes); }

  // Connects, reads the greeting, secures the channel (never a credential
  // before), logs in and learns what the server offers once logged in.
  // Nothing: logged in.
  std::optional<WatchOutcome> open();

  bool offers(std::string_view capability) const;

  // Untagged responses a command's caller reads (SEARCH, FETCH); false
  // with `fault` set when one cannot be read.
  using UntaggedHandler = std::function<bool(const ImapResponse&, std::string& fault)>;

  // How a command ended: its tagged reply, or the outcome that ends the
  // watch.
  struct Reply {
    std::optional<WatchOutcome> failure;
    StatusResponse tagged;
    bool ok() const { return !failure && tagged.status == StatusResponse::Status::ok; }
  };
  // Writes the command and reads up to its tagged reply; a continuation
  // request is a fault.
  Reply command(std::string_view text, const UntaggedHandler& onUntagged = {});

  // A command whose replies the caller reads step by step (IDLE): its tag,
  // empty with `failure` set when it could not be written.
  std::string begin(std::string_view text, std::optional<WatchOutcome>& failure);
  // The next continuation request or the tagged reply to `tag`, untagged
  // responses passed to `onUntagged` meanwhile; `until` bounds the wait.
  struct Step {
    enum class Kind { continuation, tagged, failed };
    Kind kind = Kind::failed;
    StatusResponse tagged;
    std::string challenge;  // continuation: the text after "+ "
    std::optional<WatchOutcome> failure;
  };
  Step awaitStep(const std::string& tag, Clock::time_point until, const UntaggedHandler& onUntagged = {});
  // Writes a line inside the command in progress (a literal, "DONE").
  std::optional<WatchOutcome> sendLine(std::string_view line);
  // When a command's replies must all have come.
  Clock::time_point commandLimit() const;

  // Waits with no reply due until `until`, or until the server announces a
  // message count (EXISTS), reading what it sends meanwhile. `idleTag`:
  // the IDLE in progress, whose tagged end the server may send unasked.
  enum class News { none, count, idleEnded };
  News waitForNews(Clock::time_point until, const std::string& idleTag, std::optional<WatchOutcome>& failure);

  // The mailbox's message count as the server last said it; and whether
  // it said one since the last call (new messages may have come).
  std::optional<std::uint32_t> messageCount() const { return messageCount_; }
  bool takeCountAnnounced() { return std::exchange(countAnnounced_, false); }

  // A fault that leaves the replies out of step with the commands: the
  // channel is dropped without a word more.
  WatchOutcome outOfStep(std::string text);

  // Says LOGOUT and waits a moment for its end, where the session is still
  // in step; then closes.
  void logOut();
  void close() { dialogue_.close(); }

 private:
  WatchOutcome outcome(WatchOutcome::Kind kind, std::string text) const;
  WatchOutcome readFailure(ImapDialogue::Read read) const;
  // What every untagged response may tell; an outcome for a BYE.
  std::optional<WatchOutcome> observe(const ImapResponse& response);
  std::optional<WatchOutcome> requestCapabilities();
  std::optional<WatchOutcome> startTls();
  std::optional<WatchOutcome> logIn();
  std::optional<WatchOutcome> authenticate(AuthMechanism mechanism);
  std::optional<WatchOutcome> loginCommand();
  std::optional<WatchOutcome> loggedIn(const Step& step);

  Connector& connector_;
  const ImapSettings& settings_;
  ImapDialogue dialogue_;
  std::optional<Capabilities> capabilities_;
  std::optional<std::uint32_t> messageCount_;
  bool countAnnounced_ = false;
  enum class Phase { opening, loggingIn, loggedIn, loggingOut };
  Phase phase_ = Phase::opening;
  Clock::time_point commandStart_{};
};

}  // namespace vusk::mail::imap
