// One sent mail's watch: the mailbox's messages into the tracker.
#include "tracking/delivery_watch.h"

namespace vusk::tracking {

mail::imap::WatchOutcome watchDeliveries(mail::imap::MailboxWatch& watch, DeliveryTracker& tracker,
                                         std::chrono::system_clock::time_point since,
                                         std::chrono::steady_clock::time_point deadline,
                                         const VerdictHandler& onChange) {
  // Reports each changed index with the verdict now stored there; does nothing without a handler.
  const auto tell = [&](const std::vector<std::size_t>& changed) {
    if (!onChange) return;
    for (const auto index : changed) onChange(index, tracker.verdicts()[index]);
  };
  // Returns a default outcome without running the watch.
  if (tracker.settled()) return {};
  auto outcome = watch.run(since, deadline, [&](const mail::imap::ArrivedMessage& message) {
    tell(tracker.take(message.bytes, std::chrono::system_clock::now()));
    // False asks the watch to stop once every verdict is final.
    return !tracker.settled();
  });
  // Only a watch that ran its course turns waiting verdicts into no news.
  if (outcome.kind == mail::imap::WatchOutcome::Kind::ended) tell(tracker.endWatch(std::chrono::system_clock::now()));
  return outcome;
}

}  // namespace vusk::tracking
