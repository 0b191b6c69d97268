#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mail/imap/mailbox_watch.h"
#include "tracking/delivery_tracker.h"
#include "workflow/report.h"

namespace vusk::workflow {

// What the core needs from a window: the controls it reads and writes, the
// message box, the file dialog, the clipboard and the event loop. What it
// shows are values (Status, Indicator, Message); the window words them.
//
// Texts are GB18030 byte strings (GBK for every GBK character), except the
// path label, which holds a native path. Calls marked "any thread" may come
// from a worker: the window carries each out on its own thread while the
// caller waits. The others come from the window's thread only.
class WindowPort {
 public:
  virtual ~WindowPort() = default;

  // Vendor boxes, by vendor table row 1..16 (window's thread).
  virtual bool isVendorTicked(int row) = 0;
  virtual void setVendorTicked(int row, bool ticked) = 0;  // raises no click
  // Draws box `state.row` for the kind now chosen: enabled or not, its
  // tooltip (wording::describe), and whether its context menu offers the
  // vendor's web form, which the window then asks for with the row
  // (Workflow::openVendorPortal). A disabled box keeps its tooltip and menu.
  virtual void showVendorBox(const VendorBoxState& state) = 0;

  // The kind radio buttons (window's thread).
  virtual bool isSampleSelected() = 0;         // 单选框1
  virtual bool isFalsePositiveSelected() = 0;  // 单选框2

  // 标签2, the status label (any thread).
  virtual void showStatus(Status status) = 0;
  // A send's progress (any thread, without waiting): the status label fills
  // with the share written. A new status or a message box clears it.
  virtual void showSendProgress(SendProgress progress) = 0;
  // 标签3, the path label: the accepted file's path (set on the window's
  // thread, read from any thread).
  virtual void setPathText(const std::string& path) = 0;
  virtual std::string pathText() = 0;
  // 编辑框1, the reply address (any thread), and 编辑框2, the user's
  // message (window's thread).
  virtual std::string replyAddressText() = 0;
  virtual std::string extraMessageText() = 0;

  // 选择框1, the connection indicator (any thread).
  virtual void showIndicator(Indicator indicator) = 0;

  // The open-file dialog (window's thread). Shows it modally and returns the
  // dialog's file name afterwards: the chosen path when confirmed, the
  // previous one (empty at first) when cancelled.
  virtual std::string runFileDialog() = 0;

  // The program's message box: title "信息：", no icon, no owner; with
  // Cancel beside OK when the message asks to confirm. From a worker it
  // leaves the window usable and the worker waits for the answer. Returns
  // true for OK; Cancel, Esc and the close box give false.
  virtual bool showMessage(const Message& message) = 0;

  // Browse's question about a chosen file that is not an archive the
  // archive password opens (window's thread): the program's message box
  // with the question's text (wording::describe) and its three answers as
  // buttons (window::archiveQuestionButtons); Esc and the close box answer
  // as window::kArchiveQuestionEscapeAnswer says. A closing window answers
  // chooseAgain.
  virtual ArchiveAnswer askAboutArchive(const ArchiveQuestion& question) = 0;

  // Hands an http or https address to the user's browser (window's
  // thread); false when nothing would take it.
  virtual bool openWebPage(const std::string& address) = 0;

  // Replaces the clipboard's content with `text`; false when it would not
  // take it (window's thread).
  virtual bool placeOnClipboard(const std::string& text) = 0;

  // After a send: the vendors' verdicts in a list window of their own
  // (window/results_list.h), one per sent submission, that leaves the main
  // window usable. The core numbers the lists; the window tells it when
  // the user closes one (Session::resultsListClosed), which ends its watch.
  // Any thread, without waiting; ignored once the list is closed.
  //
  // Opens list `listId` with every ticked vendor's verdict (all waiting),
  // saying that the mailbox is watched for at most `watchMinutes`.
  virtual void openResultsList(int listId, const std::vector<tracking::VendorVerdict>& verdicts,
                               int watchMinutes) = 0;
  // Verdict `index` of the list has changed.
  virtual void showVerdict(int listId, std::size_t index, const tracking::VendorVerdict& verdict) = 0;
  // The watch has ended: run its course, or stopped early and why.
  virtual void showWatchEnd(int listId, const mail::imap::WatchOutcome& outcome) = 0;

  // Ends the window's event loop with exit code 0, as after a failed log-in
  // (any thread, without waiting); ignored when the loop has already ended.
  virtual void endEventLoop() = 0;

  // The window is going (window's thread): workers waiting on it are let go
  // (their boxes answer Cancel), and later calls from workers return at once.
  virtual void beginClosing() = 0;
};

}  // namespace vusk::workflow
