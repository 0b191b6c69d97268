#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "defaults.h"
#include "mail/smtp/smtp_connection.h"
#include "workflow/delivery_watches.h"
#include "workflow/report.h"
#include "workflow/submission.h"
#include "workflow/window_port.h"

namespace vusk::workflow {

// The window's handlers for the vendor boxes, Select all, Browse, Send and
// Copy, over a WindowPort, so they run without a screen.
//
// Handlers run on the window's thread and never wait for a worker. Each
// accepted Send runs on a worker thread of its own; each mail carries its
// own file only, and the connection sends one mail at a time.
class Workflow {
 public:
  Workflow(WindowPort& window, mail::SmtpConnection& connection, WorkflowSettings settings);
  ~Workflow();  // waits for the send workers
  Workflow(const Workflow&) = delete;
  Workflow& operator=(const Workflow&) = delete;

  void toggleVendor(int row);  // after the user's click changed box `row`
  void selectAllVendors();
  // After the user chose the other kind: the boxes of vendors that take it
  // by no mail are unticked and disabled; those the user had ticked, and
  // that take the new kind, are ticked again.
  void kindChanged();
  // From box `row`'s context menu: the vendor's web form for the kind now
  // chosen, in the browser.
  void openVendorPortal(int row);
  BrowseOutcome browseForFile();
  void sendSubmission();
  void copyPassword();

  // The ticked vendors' rows in the order they were ticked (a row ticked
  // again by Select all appears again; a row whose box a kind disabled is
  // kept), and the mailboxes of those that take the kind now chosen as the
  // mail's recipient list: each followed by ";". Copies; any thread.
  std::vector<int> tickedVendorRows() const;
  std::string recipientList() const;
  std::string mailSubject() const;
  std::string mailBody() const;

  // The user closed results list `listId`: its watch ends (window's thread).
  void resultsListClosed(int listId) { watches_.stop(listId); }
  // Ends every watch of the mailbox, so that the workers that run them end
  // too; one that would begin later ends at once (the program is ending).
  void stopWatches() { watches_.stopAll(); }

  // Waits until every send worker started so far has ended. A worker may be
  // waiting for the window (a message box, the status label): the window
  // must go on serving those calls, or stop blocking in them, meanwhile.
  void waitForWorkers();

 private:
  // The size (as MAIL FROM declares it) of the smallest mail that carries
  // the file at `path` of `fileBytes` bytes.
  std::uint64_t smallestMessageBytes(const std::string& path, std::uint64_t fileBytes);
  // Browse's end for a file that passed the checks and, where asked, the
  // user's answer: the status, the path label, how it will be sent.
  BrowseOutcome acceptFile(const std::string& fileName, std::uint64_t fileBytes,
                           const archive::ArchiveFinding& finding, FileForm form);
  // The submission as the controls and the last composition give it now
  // (any thread: a worker reads the path and the reply address as they are
  // when its send begins).
  Submission submissionFromControls();
  // Ticks and draws every vendor box as `kind` allows.
  void showVendorBoxes(Submission::Kind kind);
  Submission::Kind shownKind() const;
  void sendWorker();
  void startSendWorker();
  void joinFinishedWorkers();  // workersMutex_ held

  WindowPort& window_;
  mail::SmtpConnection& connection_;
  WorkflowSettings settings_;

  // The user's choices that a send worker reads while the window's thread
  // may change them: the ticked rows and the last composition.
  mutable std::mutex choicesMutex_;
  std::vector<int> tickedRows_;
  Submission::Kind shownKind_ = Submission::Kind::sample;
  // The kind and the message as the last Send composed them; nothing
  // before the first composition.
  std::optional<Submission::Kind> composedKind_;
  std::string composedMessage_;
  // The path Browse accepted to be packed for each send; empty when the
  // accepted file goes as it is.
  std::string packedPath_;

  // After a send, the sending worker watches the mailbox for its results list.
  DeliveryWatches watches_;

  struct SendWorker {
    std::thread thread;
    bool finished = false;  // its send is over; only the join is left (workersMutex_)
  };
  std::mutex workersMutex_;
  std::list<SendWorker> workers_;  // a list: each worker holds on to its own element
};

}  // namespace vusk::workflow
