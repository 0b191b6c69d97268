#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "defaults.h"
#include "mail/smtp/smtp_connection.h"
#include "workflow/report.h"
#include "vendors/vendor_table.h"
#include "workflow/window_port.h"

namespace vusk::workflow {

struct WorkflowSettings {
  // The sender of every submission (and the account's log-in name).
  std::string submissionMailbox;
  // vendorMailboxes[row - 1] for vendor table rows 1..16; plain ASCII.
  std::array<std::string, vendors::kVendorCount> vendorMailboxes;
};

// The window's handlers for the vendor boxes, Select all, Browse, Send and
// Copy, over a WindowPort, so they run without a screen.
//
// Handlers run on the window's thread and never wait for a worker. Each
// accepted Send runs on a worker thread of its own; each mail carries its
// own file only, and the connection sends one mail at a time.
class Workflow {
 public:
  // Where an accepted Send runs: on a worker thread of its own, so that a
  // window stays usable (the window's way), or on the thread that pressed
  // Send, which returns when the result has been shown (for a caller with
  // no window to keep alive, such as the command line).
  enum class SendThread { worker, caller };

  Workflow(WindowPort& window, mail::SmtpConnection& connection, WorkflowSettings settings,
           SendThread sendThread = SendThread::worker);
  ~Workflow();  // waits for the send workers
  Workflow(const Workflow&) = delete;
  Workflow& operator=(const Workflow&) = delete;

  void toggleVendor(int row);  // after the user's click changed box `row`
  void selectAllVendors();
  BrowseOutcome browseForFile();
  void sendSubmission();
  void copyPassword();

  // The ticked vendors' rows in the order they were ticked (a row ticked
  // again by Select all appears again), and their mailboxes as the mail's
  // recipient list: each followed by ";". Copies; any thread.
  std::vector<int> tickedVendorRows() const;
  std::string recipientList() const;
  std::string mailSubject() const;
  std::string mailBody() const;

  // Waits until every send worker started so far has ended. A worker may be
  // waiting for the window (a message box, the status label): the window
  // must go on serving those calls, or stop blocking in them, meanwhile.
  void waitForWorkers();

 private:
  // The size (as MAIL FROM declares it) of the smallest mail that carries
  // the file at `path` of `fileBytes` bytes.
  std::uint64_t smallestMessageBytes(const std::string& path, std::uint64_t fileBytes);
  void sendWorker();
  SendOutcome sendFile();
  void startSendWorker();
  void joinFinishedWorkers();  // workersMutex_ held
  std::string recipientListLocked() const;  // textsMutex_ held

  WindowPort& window_;
  mail::SmtpConnection& connection_;
  WorkflowSettings settings_;
  const SendThread sendThread_;

  mutable std::mutex textsMutex_;  // guards the three values below
  std::vector<int> tickedRows_;
  std::string mailSubject_;
  std::string mailBody_;

  struct SendWorker {
    std::thread thread;
    bool finished = false;  // its send is over; only the join is left (workersMutex_)
  };
  std::mutex workersMutex_;
  std::list<SendWorker> workers_;  // a list: each worker holds on to its own element
};

// The message box that refuses the typed reply address at Send, or nothing
// when the address may go to the transport (an empty one included: Send
// asks about that itself).
std::optional<Message> replyAddressProblem(std::string_view replyAddress);

// The size of the file at `path` as its directory entry reports it, or -1
// when nothing of that name is found (the empty path included) or it is no
// regular file (a folder has nothing that could be attached).
std::int64_t fileSizeOf(const std::string& path);

}  // namespace vusk::workflow
