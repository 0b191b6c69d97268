/*
 * Drives one IMAP connection's bytes: open() gets a channel from the connector, sendCommand and
 * sendLine write through it, and next() feeds what the channel reads into the response reader
 * until a whole response, a fault or a deadline. A failed write or read records fault_ and moves
 * state_ to broken, after which sends and reads are refused until close() or a new open() drops
 * the channel. Tags count up for the dialogue's whole life, across reconnections.
 */
#include "mail/imap/imap_dialogue.h"

#include <algorithm>

namespace vusk::mail::imap {

using std::chrono::milliseconds;

bool ImapDialogue::open(Connector& connector, const Endpoint& endpoint, ConnectFailure& failure,
                        std::string& detail) {
  // Drops any earlier channel and buffered bytes first, so a failed open leaves the dialogue
  // closed.
  close();
  failure = ConnectFailure::none;
  channel_ = connector.open(endpoint, failure, detail);
  if (!channel_) return false;
  state_ = State::open;
  return true;
}

void ImapDialogue::close() {
  channel_.reset();
  reader_.clear();
  state_ = State::closed;
}

std::string ImapDialogue::sendCommand(std::string_view command) {
  // Pre-increment makes the first tag W1; close() does not reset tags_.
  std::string tag = "W" + std::to_string(++tags_);
  // Room for all at once: a line that grew would leave what it held so far
  // in the memory it let go.
  std::string line;
  line.reserve(tag.size() + 1 + command.size());
  line += tag;
  line += ' ';
  line += command;
  const bool sent = sendLine(line);
  // The line may have held a credential.
  std::fill(line.begin(), line.end(), '\0');
  return sent ? tag : std::string();
}

bool ImapDialogue::sendLine(std::string_view line) {
  // A closed dialogue has no channel, and a broken one must not write, so both refuse here.
  if (state_ != State::open) return false;
  std::string bytes;
  bytes.reserve(line.size() + 2);
  bytes.append(line);
  bytes.append("\r\n");
  writeStatus_ = channel_->writeAll(bytes);
  // The copy with CR LF holds the same bytes as the line, so it is wiped too.
  std::fill(bytes.begin(), bytes.end(), '\0');
  if (writeStatus_ == IoStatus::ok) return true;
  fault_ = writeStatus_ == IoStatus::aborted ? "aborted" : "the connection broke while a command was written";
  state_ = State::broken;
  return false;
}

ImapDialogue::Read ImapDialogue::next(ImapResponse& response, Clock::time_point until, bool replyDue) {
  if (state_ != State::open) return Read::failed;
  // Silence counts from this call's start until bytes arrive, so each call gets the full reply
  // time-out.
  auto lastActivity = Clock::now();
  char buffer[16 * 1024];
  for (;;) {
    // Bytes already buffered may complete a response, so the reader is asked before the channel on
    // every turn.
    switch (reader_.take(response)) {
      case ImapResponseReader::Status::complete:
        return Read::response;
      case ImapResponseReader::Status::fault:
        fault_ = reader_.fault();
        state_ = State::broken;
        return Read::unreadable;
      case ImapResponseReader::Status::needMore:
        break;
    }
    const auto now = Clock::now();
    const auto silence = std::chrono::duration_cast<milliseconds>(now - lastActivity);
    // With a 60000 ms time-out, 60001 ms without bytes while a reply is due breaks the dialogue.
    const bool silent = replyDue && silence > replyTimeout_;
    if (silent || now >= until) {
      if (!replyDue) return Read::quiet;
      fault_ = silent ? "no reply within " + std::to_string(replyTimeout_.count()) + " ms"
                      : "no reply complete within the time a whole reply may take";
      state_ = State::broken;
      return Read::timedOut;
    }
    // Waits are cut into hours at most, so that no far `until` overflows
    // the channel's own clock arithmetic.
    auto wait = std::min(std::chrono::ceil<milliseconds>(until - now), milliseconds(std::chrono::hours(1)));
    // Wakes just after the time-out would pass: 59990 ms of silence leaves an 11 ms read.
    if (replyDue) wait = std::min(wait, replyTimeout_ - silence + milliseconds(1));
    const ReadResult read = channel_->readSome(buffer, sizeof buffer, std::max(wait, milliseconds(1)));
    switch (read.status) {
      case IoStatus::ok:
        lastActivity = Clock::now();
        reader_.append(std::string_view(buffer, read.bytes));
        continue;
      // The loop's checks then decide between quiet, time-out and waiting again.
      case IoStatus::timeout:
        continue;
      case IoStatus::closed:
        fault_ = "the server closed the connection";
        state_ = State::broken;
        return Read::closed;
      case IoStatus::aborted:
        fault_ = "aborted";
        state_ = State::broken;
        return Read::aborted;
      case IoStatus::error:
        fault_ = "the connection failed";
        state_ = State::broken;
        return Read::failed;
    }
  }
}

bool ImapDialogue::startTls(std::string& detail) {
  // Cleared whatever the outcome; a failed upgrade closes the dialogue, so it ends closed, not
  // broken.
  reader_.clear();
  if (state_ == State::open && channel_->startTls(detail)) return true;
  close();
  return false;
}

}  // namespace vusk::mail::imap
