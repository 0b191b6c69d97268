// The results lists' watches: one per sent submission, each on its send worker.
#include "workflow/delivery_watches.h"

#include "tracking/delivery_watch.h"

namespace vusk::workflow {

void DeliveryWatches::watch(WindowPort& window, const TrackingSettings& settings,
                            const TrackedSubmission& submission) {
  mail::imap::MailboxWatch watch(mail::makeSocketConnector(), settings.imap);
  int listId = 0;
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    listId = nextListId_++;
    // Registered before the list exists, so that a close of the list
    // always finds its watch.
    running_.emplace(listId, &watch);
  }
  auto tracker = trackerFor(submission);
  window.openResultsList(listId, tracker.verdicts(), settings.minutes);
  const auto outcome = tracking::watchDeliveries(
      watch, tracker, submission.sendStarted,
      std::chrono::steady_clock::now() + std::chrono::minutes(settings.minutes),
      [&](std::size_t index, const tracking::VendorVerdict& verdict) { window.showVerdict(listId, index, verdict); });
  {
    std::lock_guard lock(mutex_);
    running_.erase(listId);
  }
  window.showWatchEnd(listId, outcome);
}

void DeliveryWatches::stop(int listId) {
  std::lock_guard lock(mutex_);
  if (const auto at = running_.find(listId); at != running_.end()) at->second->stop();
}

void DeliveryWatches::stopAll() {
  std::lock_guard lock(mutex_);
  closing_ = true;
  for (const auto& [listId, watch] : running_) watch->stop();
}

}  // namespace vusk::workflow
