#include "mail/smtp/smtp_dialogue.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "mail/smtp/secret_text.h"

namespace vusk::mail {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

}  // namespace

SmtpDialogue::~SmtpDialogue() { forgetSecrets(); }

SmtpOutcome SmtpDialogue::open(Connector& connector, const Endpoint& endpoint, std::string& detail) {
  close();
  ConnectFailure failure = ConnectFailure::none;
  channel_ = connector.open(endpoint, failure, detail);
  if (!channel_) {
    switch (failure) {
      case ConnectFailure::socket:
        return SmtpOutcome::of(SmtpOutcome::Kind::socketFailed);
      case ConnectFailure::tls:
        return SmtpOutcome::atHost(SmtpOutcome::Kind::secureChannelFailed, endpoint.host);
      default:
        return SmtpOutcome::atHost(SmtpOutcome::Kind::connectFailed, endpoint.host);
    }
  }
  state_ = State::ready;
  reply_ = SmtpReply{};
  return {};
}

void SmtpDialogue::close() {
  channel_.reset();
  pending_.clear();
  state_ = State::closed;
}

void SmtpDialogue::setSecrets(std::vector<std::string> secrets) {
  forgetSecrets();
  secrets_ = std::move(secrets);
}

void SmtpDialogue::forgetSecrets() {
  for (auto& secret : secrets_) wipe(secret);
  secrets_.clear();
}

std::string SmtpDialogue::withoutSecrets(std::string text) const { return redacted(std::move(text), secrets_); }

bool SmtpDialogue::send(std::string_view bytes) {
  if (!channel_) return false;
  if (channel_->writeAll(bytes) == IoStatus::ok) return true;
  close();
  return false;
}

const SmtpReply& SmtpDialogue::waitReply(milliseconds silenceLimit) {
  SmtpReplyAssembler assembler;
  if (!pending_.empty()) assembler.append(std::exchange(pending_, {}));
  SmtpOutcome::Kind failure = SmtpOutcome::Kind::networkError;
  auto lastActivity = Clock::now();
  // A server that keeps sending without ever finishing its reply is given
  // a limit for the whole reply, counted from its first byte. Once a
  // server has begun to answer it has done its thinking, so the limit
  // follows the ordinary reply time-out, also for the final answer.
  const auto wholeReplyLimit = replyTimeout_ * kWholeReplyFactor;
  std::optional<Clock::time_point> firstByte;
  if (!assembler.empty()) firstByte = lastActivity;
  // Our own bytes still on their way (a large message over a slow link
  // drains from the socket long after the last write): while they move,
  // the server is receiving, and its silence is no time-out yet. The queue
  // is looked at every kDrainLook while it holds anything; a decrease
  // counts as activity at the moment it is seen.
  constexpr milliseconds kDrainLook(50);
  std::size_t unsent = channel_ ? channel_->unsentBytes() : 0;
  char buffer[4096];
  while (channel_ && !assembler.complete() && !assembler.full()) {
    const auto now = Clock::now();
    const auto quiet = std::chrono::duration_cast<milliseconds>(now - lastActivity);
    if (quiet > silenceLimit) {
      failure = SmtpOutcome::Kind::replyTimedOut;
      break;
    }
    auto wait = silenceLimit - quiet + milliseconds(1);
    if (firstByte) {
      const auto left = std::chrono::duration_cast<milliseconds>(*firstByte + wholeReplyLimit - now);
      if (left <= milliseconds(0)) {
        failure = SmtpOutcome::Kind::replyTimedOut;
        break;
      }
      wait = std::min(wait, left);
    }
    if (unsent > 0) wait = std::min(wait, kDrainLook);
    const ReadResult read = channel_->readSome(buffer, sizeof buffer, wait);
    if (read.status == IoStatus::ok) {
      lastActivity = Clock::now();
      if (!firstByte) firstByte = lastActivity;
      assembler.append(std::string_view(buffer, read.bytes));
      continue;
    }
    if (read.status == IoStatus::timeout) {
      if (unsent > 0) {
        const std::size_t stillUnsent = channel_->unsentBytes();
        if (stillUnsent < unsent) lastActivity = Clock::now();
        unsent = stillUnsent;
      }
      continue;
    }
    // Nothing more can come from a closed peer: the wait would end by its
    // time-out, with the same outcome, so it ends now.
    failure = read.status == IoStatus::closed ? SmtpOutcome::Kind::replyTimedOut : SmtpOutcome::Kind::networkError;
    break;
  }
  reply_ = assembler.finish(failure);
  reply_.reason = withoutSecrets(std::move(reply_.reason));
  if (reply_.complete())
    pending_ = assembler.takeFollowing();
  else if (state_ == State::ready)
    state_ = State::outOfStep;
  return reply_;
}

bool SmtpDialogue::startTls(std::string& detail) {
  // Anything the server sent after its go-ahead was sent in the clear and
  // must not be read as part of the encrypted dialogue.
  pending_.clear();
  if (channel_ && channel_->startTls(detail)) return true;
  // A broken handshake leaves no stream to say anything more on.
  close();
  return false;
}

bool SmtpDialogue::serverSpokeOrClosed() {
  if (!channel_) return true;
  if (pending_.find_first_not_of("\r\n") != std::string::npos) return true;
  pending_.clear();
  char buffer[512];
  for (int round = 0; round < 8; ++round) {
    const ReadResult read = channel_->readSome(buffer, sizeof buffer, milliseconds(0));
    if (read.status == IoStatus::timeout || read.status == IoStatus::aborted) return false;
    const std::string_view bytes(buffer, read.bytes);
    if (read.status == IoStatus::ok && bytes.find_first_not_of("\r\n") == std::string_view::npos) continue;
    // Kept for the next wait, which reads what the server said.
    if (read.status == IoStatus::ok) pending_.append(bytes);
    return true;
  }
  return true;
}

}  // namespace vusk::mail
