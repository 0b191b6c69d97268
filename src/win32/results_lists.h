#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "mail/imap/mailbox_watch.h"
#include "tracking/delivery_tracker.h"
#include "win32/dpi_scale.h"
#include "win32/results_window.h"

namespace vusk::win32 {

// The results lists the program has open, by the core's list id: each
// sent submission's verdicts, worded and shown in a ResultsWindow of its
// own. Window's thread only.
//
// A list the user closes goes at once and is reported (`setClosedHandler`),
// so that its watch ends; whatever comes for it afterwards is ignored.
// When the program ends, closeAll() takes every list down without a
// report: the core ends the watches itself then.
class ResultsLists {
 public:
  explicit ResultsLists(DpiScale scale) : scale_(scale) {}

  // Called with the list's id after the user closed it and it has gone.
  void setClosedHandler(std::function<void(int listId)> handler) { closedHandler_ = std::move(handler); }

  // Opens list `listId` with a row per verdict and the line that says the
  // mailbox is watched for at most `watchMinutes`. Nothing after closeAll()
  // or when the list is open already.
  void open(int listId, const std::vector<tracking::VendorVerdict>& verdicts, int watchMinutes);
  // Row `index` of the list shows `verdict`.
  void showVerdict(int listId, std::size_t index, const tracking::VendorVerdict& verdict);
  // The line says how the watch ended.
  void showWatchEnd(int listId, const mail::imap::WatchOutcome& outcome);

  // Every list goes, unreported, and none opens after.
  void closeAll();

  // List `listId`'s window, while it is open.
  const ResultsWindow* find(int listId) const;
  std::size_t openCount() const { return open_.size(); }

 private:
  struct OpenList {
    std::unique_ptr<ResultsWindow> window;
    int watchMinutes;  // a verdict of no news says how long that was
  };

  void closedByUser(int listId);

  DpiScale scale_;
  bool closed_ = false;
  std::map<int, OpenList> open_;
  std::function<void(int listId)> closedHandler_;
};

}  // namespace vusk::win32
