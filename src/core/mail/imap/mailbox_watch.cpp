// The watch on the account's inbox: EXAMINE, the messages that arrived
// since the send, then IDLE or a poll until the deadline.
#include "mail/imap/mailbox_watch.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "mail/imap/imap_arguments.h"
#include "mail/imap/imap_dates.h"
#include "mail/imap/imap_session.h"
#include "mail/mime/base64.h"
#include "mail/sasl/auth_mechanism.h"
#include "mail/smtp/secret_text.h"

namespace vusk::mail::imap {
namespace {

using Kind = WatchOutcome::Kind;
using Status = StatusResponse::Status;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A server may answer a SEARCH in several responses; more UIDs than this in
// all, for a search that asked about kMessagesConsidered messages at most,
// is a fault, not a list to keep.
constexpr std::size_t kMostSearchResults = 4 * kMessagesConsidered;

WatchOutcome fault(const std::string& host, std::string text) {
  return WatchOutcome{.kind = Kind::serverFault, .host = host, .text = std::move(text)};
}

// One run of a watch over a logged-in session.
class WatchRun {
 public:
  struct Timing {
    milliseconds pollInterval;
    milliseconds idleRenewal;
  };

  WatchRun(ImapSession& session, const std::string& host, Timing timing, std::chrono::system_clock::time_point since,
           Clock::time_point deadline, const MessageHandler& onMessage)
      : session_(session),
        host_(host),
        timing_(timing),
        since_(since),
        earliest_(since - kArrivalSlack),
        deadline_(deadline),
        onMessage_(onMessage) {}

  std::optional<WatchOutcome> run() {
    if (auto failed = examine()) return failed;
    bool idle = session_.offers("IDLE");
    auto lastPoll = Clock::now();
    // The first look is at what is there already (EXAMINE's count).
    session_.takeCountAnnounced();
    bool news = true;
    while (!ended_) {
      if (news) {
        if (auto failed = deliverNew()) return failed;
        if (ended_) break;
      }
      if (Clock::now() >= deadline_) break;
      if (idle) {
        if (auto failed = idleOnce(idle)) return failed;
      } else {
        if (auto failed = pollOnce(lastPoll)) return failed;
      }
      news = session_.takeCountAnnounced();
    }
    return std::nullopt;
  }

 private:
  std::optional<WatchOutcome> examine() {
    const auto reply = session_.command("EXAMINE INBOX");
    if (reply.failure) return reply.failure;
    if (reply.ok()) return std::nullopt;
    return WatchOutcome{.kind = Kind::mailboxUnavailable, .host = host_, .text = reply.tagged.text};
  }

  // Hands over the messages that came since the last look, oldest first.
  std::optional<WatchOutcome> deliverNew() {
    std::vector<std::uint32_t> uids;
    if (auto failed = searchNew(uids)) return failed;
    if (uids.empty()) return std::nullopt;
    // Each UID is looked at once: the next search begins after the newest.
    lastUid_ = uids.back();
    if (auto failed = keepArrivedSince(uids)) return failed;
    for (const std::uint32_t uid : uids) {
      if (Clock::now() >= deadline_) {
        ended_ = true;
        return std::nullopt;
      }
      std::optional<ArrivedMessage> message;
      if (auto failed = fetchMessage(uid, message)) return failed;
      if (message && !onMessage_(*message)) {
        ended_ = true;
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // The UIDs above the last one looked at, among the newest messages,
  // that arrived on the day before the send or later, in ascending order.
  std::optional<WatchOutcome> searchNew(std::vector<std::uint32_t>& uids) {
    const auto count = session_.messageCount();
    if ((count && *count == 0) || lastUid_ == UINT32_MAX) return std::nullopt;
    const std::uint32_t first = count && *count > kMessagesConsidered ? *count - kMessagesConsidered + 1 : 1;
    const std::string command = "UID SEARCH " + std::to_string(first) + ":* UID " + std::to_string(lastUid_ + 1) +
                                ":* SINCE " + searchDateBefore(since_);
    const auto reply = session_.command(command, [&](const ImapResponse& response, std::string& why) {
      const auto found = searchResponse(response, why);
      if (!found) return why.empty();
      uids.insert(uids.end(), found->begin(), found->end());
      if (uids.size() <= kMostSearchResults) return true;
      why = "a SEARCH answer of more than " + std::to_string(kMostSearchResults) + " messages";
      return false;
    });
    if (reply.failure) return reply.failure;
    if (!reply.ok()) return fault(host_, "UID SEARCH refused: " + reply.tagged.text);
    // "n:*" holds the highest UID even when it is below n.
    std::erase_if(uids, [&](std::uint32_t uid) { return uid <= lastUid_; });
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    if (uids.size() > kMessagesConsidered) uids.erase(uids.begin(), uids.end() - kMessagesConsidered);
    return std::nullopt;
  }

  // Keeps the UIDs whose messages the server received at `earliest_` or
  // later (SINCE compared the day alone).
  std::optional<WatchOutcome> keepArrivedSince(std::vector<std::uint32_t>& uids) {
    std::map<std::uint32_t, std::chrono::system_clock::time_point> arrived;
    const auto reply = session_.command(
        "UID FETCH " + uidSetText(uids) + " (UID INTERNALDATE)", [&](const ImapResponse& response, std::string& why) {
          const auto fetched = fetchResponse(response, why);
          if (!fetched) return why.empty();
          // Only what was asked about is kept: a server that names other
          // messages without end must not fill the memory.
          if (!fetched->uid || !fetched->internalDate || !std::binary_search(uids.begin(), uids.end(), *fetched->uid))
            return true;
          const auto date = internalDate(*fetched->internalDate);
          if (!date) {
            why = "an INTERNALDATE that cannot be read: \"" + excerpt(*fetched->internalDate) + "\"";
            return false;
          }
          arrived[*fetched->uid] = *date;
          return true;
        });
    if (reply.failure) return reply.failure;
    // NO: some of the messages are gone; those that came are kept.
    if (reply.tagged.status == Status::bad) return fault(host_, "UID FETCH refused: " + reply.tagged.text);
    std::erase_if(uids, [&](std::uint32_t uid) {
      const auto found = arrived.find(uid);
      return found == arrived.end() || found->second < earliest_;
    });
    return std::nullopt;
  }

  // The message's first kMessagePrefixBytes, with its size; nothing when
  // the server has it no more. Only a fetch whose tagged OK came counts.
  std::optional<WatchOutcome> fetchMessage(std::uint32_t uid, std::optional<ArrivedMessage>& message) {
    std::optional<std::string> bytes;
    std::optional<std::uint64_t> size;
    session_.setLiteralLimit(kMessagePrefixBytes);
    const auto reply = session_.command(
        "UID FETCH " + std::to_string(uid) + " (UID RFC822.SIZE BODY.PEEK[]<0." + std::to_string(kMessagePrefixBytes) +
            ">)",
        [&](const ImapResponse& response, std::string& why) {
          auto fetched = fetchResponse(response, why);
          if (!fetched) return why.empty();
          // Flags of another message, told in passing.
          if (fetched->uid != uid) return true;
          if (fetched->size) size = fetched->size;
          if (!fetched->hasBody) return true;
          if (fetched->body && fetched->body->size() > kMessagePrefixBytes) {
            why = "more of a message than was asked for";
            return false;
          }
          bytes = std::move(fetched->body);
          return true;
        });
    session_.setLiteralLimit(ImapResponseReader::kMaxLiteralBytes);
    if (reply.failure) return reply.failure;
    if (reply.tagged.status == Status::bad) return fault(host_, "UID FETCH refused: " + reply.tagged.text);
    if (reply.tagged.status != Status::ok || !bytes) return std::nullopt;
    message.emplace();
    message->uid = uid;
    message->truncated = size ? *size > bytes->size() : bytes->size() >= kMessagePrefixBytes;
    message->bytes = std::move(*bytes);
    return std::nullopt;
  }

  // One IDLE (RFC 2177): until news, the renewal or the deadline; then
  // DONE and its end. A server that refuses IDLE is polled from then on.
  std::optional<WatchOutcome> idleOnce(bool& idle) {
    std::optional<WatchOutcome> failure;
    const std::string tag = session_.begin("IDLE", failure);
    if (tag.empty()) return failure;
    auto step = session_.awaitStep(tag, session_.commandLimit());
    if (step.failure) return step.failure;
    if (step.kind == ImapSession::Step::Kind::tagged) {
      idle = false;
      return std::nullopt;
    }
    const auto until = std::min(deadline_, Clock::now() + timing_.idleRenewal);
    const auto news = session_.waitForNews(until, tag, failure);
    if (failure) return failure;
    // A server that ends IDLE by itself would have it given again at
    // once, and again: it is polled instead.
    if (news == ImapSession::News::idleEnded) {
      idle = false;
      return std::nullopt;
    }
    if (auto failed = session_.sendLine("DONE")) return failed;
    step = session_.awaitStep(tag, session_.commandLimit());
    if (step.failure) return step.failure;
    if (step.kind != ImapSession::Step::Kind::tagged) return session_.outOfStep("a continuation request in answer to DONE");
    return std::nullopt;
  }

  // One poll: a wait until the next one (or the deadline), then NOOP, whose
  // replies tell of new messages.
  std::optional<WatchOutcome> pollOnce(Clock::time_point& lastPoll) {
    std::optional<WatchOutcome> failure;
    const auto news = session_.waitForNews(std::min(deadline_, lastPoll + timing_.pollInterval), {}, failure);
    if (failure) return failure;
    if (news == ImapSession::News::count || Clock::now() >= deadline_) return std::nullopt;
    const auto reply = session_.command("NOOP");
    lastPoll = Clock::now();
    if (reply.failure) return reply.failure;
    if (!reply.ok()) return fault(host_, "NOOP refused: " + reply.tagged.text);
    return std::nullopt;
  }

  ImapSession& session_;
  const std::string& host_;
  Timing timing_;
  std::chrono::system_clock::time_point since_;
  std::chrono::system_clock::time_point earliest_;
  Clock::time_point deadline_;
  const MessageHandler& onMessage_;
  std::uint32_t lastUid_ = 0;
  bool ended_ = false;
};

}  // namespace

MailboxWatch::MailboxWatch(std::unique_ptr<Connector> connector, ImapSettings settings)
    : connector_(std::move(connector)), settings_(std::move(settings)) {}

MailboxWatch::~MailboxWatch() { wipe(settings_.password); }

void MailboxWatch::stop() {
  stopRequested_ = true;
  connector_->abort();
}

WatchOutcome MailboxWatch::run(std::chrono::system_clock::time_point since, Clock::time_point deadline,
                               const MessageHandler& onMessage) {
  // A fetched secret (an access token) is fetched when the watch begins.
  if (!stopRequested_) {
    if (const auto fault = fetchSecretInto(settings_.method, stopRequested_, settings_.password)) {
      if (stopRequested_) return WatchOutcome{.kind = Kind::stopped, .host = settings_.host};
      return WatchOutcome{.kind = Kind::secretUnavailable, .host = settings_.host, .secretFault = *fault};
    }
  }
  // The forms the secret may have taken on its way out, none of which
  // an outcome may show (a server may echo what it was sent).
  std::vector<std::string> secrets = secretForms(settings_.loginName, settings_.password, settings_.host, settings_.port);

  WatchOutcome outcome{.kind = Kind::ended};
  if (stopRequested_) {
    outcome.kind = Kind::stopped;
  } else {
    ImapSession session(*connector_, settings_);
    session.setReplyTimeout(replyTimeout_);
    auto failed = session.open();
    if (!failed) {
      WatchRun watch(session, settings_.host, {pollInterval_, idleRenewal_}, since, deadline, onMessage);
      failed = watch.run();
    }
    if (failed) outcome = std::move(*failed);
    // Said only where the replies are still in step with the commands.
    session.logOut();
  }
  // Whatever broke off once stop() was called, stop() broke it off.
  if (stopRequested_ && outcome.kind != Kind::ended) outcome = WatchOutcome{.kind = Kind::stopped};
  outcome.host = settings_.host;
  outcome.text = redacted(std::move(outcome.text), secrets);
  for (auto& secret : secrets) wipe(secret);
  return outcome;
}

}  // namespace vusk::mail::imap
