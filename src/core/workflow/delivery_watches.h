#pragma once

#include <map>
#include <mutex>

#include "mail/imap/mailbox_watch.h"
#include "workflow/delivery_tracking.h"
#include "workflow/window_port.h"

namespace vusk::workflow {

// The watches of the account's mailbox that the window's sent submissions
// have running, one per results list. Each runs on the send worker that
// sent its mail; the window's thread ends one when its list is closed, and
// all of them when the program ends.
class DeliveryWatches {
 public:
  // On a send worker, after a send: opens a results list for `submission`
  // and watches the mailbox for it, showing each verdict as it comes;
  // returns when the watch ends.
  void watch(WindowPort& window, const TrackingSettings& settings, const TrackedSubmission& submission);

  // Ends the watch of list `listId` (window's thread; nothing when it has
  // ended already).
  void stop(int listId);
  // Ends every watch, and any begun later at once (when the program ends).
  void stopAll();

 private:
  std::mutex mutex_;
  int nextListId_ = 1;
  bool closing_ = false;
  // The running watches, each living on its worker's stack while it runs.
  std::map<int, mail::imap::MailboxWatch*> running_;
};

}  // namespace vusk::workflow
