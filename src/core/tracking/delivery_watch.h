#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "mail/imap/mailbox_watch.h"
#include "tracking/delivery_tracker.h"

namespace vusk::tracking {

// Told of each verdict that changed: its index in the tracker and its value.
using VerdictHandler = std::function<void(std::size_t index, const VendorVerdict& verdict)>;

// Watches the account's mailbox for one sent mail, on the calling thread:
// each message that arrives goes to `tracker`, each verdict it changes to
// `onChange`; the watch ends at `deadline`, once every verdict is final, at
// `watch.stop()`, or when the mailbox cannot be read. A watch that ran its
// course leaves those still waiting with no news; one that ended early
// leaves them waiting, and its outcome says why.
mail::imap::WatchOutcome watchDeliveries(mail::imap::MailboxWatch& watch, DeliveryTracker& tracker,
                                         std::chrono::system_clock::time_point since,
                                         std::chrono::steady_clock::time_point deadline,
                                         const VerdictHandler& onChange);

}  // namespace vusk::tracking
