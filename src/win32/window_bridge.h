#pragma once

#include <string>

#include "win32/archive_file_dialog.h"
#include "win32/message_boxes.h"
#include "win32/results_lists.h"
#include "win32/window_thread_dispatcher.h"
#include "workflow/window_port.h"

namespace vusk::win32 {

class MainWindow;

// The workflow's view of the real window. Each operation on a control runs
// on the window's thread; called from a worker, the worker waits until it
// is done. A worker's message box is its own thread's, so the window stays
// usable while the worker waits for the answer.
class WindowBridge : public workflow::WindowPort {
 public:
  // Made on the window's thread.
  explicit WindowBridge(MainWindow& window);
  ~WindowBridge() override;

  // The controls, each read or set on the window's thread: the edit boxes
  // and the path label as texts, the boxes and the radio buttons as ticks.
  std::string replyAddressText() override;
  std::string extraMessageText() override;
  std::string pathText() override;
  void setPathText(const std::string& path) override;
  bool isVendorTicked(int row) override;
  void setVendorTicked(int row, bool ticked) override;
  void showVendorBox(const workflow::VendorBoxState& state) override;
  bool isSampleSelected() override;
  bool isFalsePositiveSelected() override;

  // What the workflow reports: worded, then shown.
  void showStatus(workflow::Status status) override;
  void showSendProgress(workflow::SendProgress progress) override;
  void showIndicator(workflow::Indicator indicator) override;
  bool showMessage(const workflow::Message& message) override;

  // The results lists: posted to the window's thread, never waited for
  // (the worker goes on watching the mailbox), and dropped once the window
  // is closing.
  void openResultsList(int listId, const std::vector<tracking::VendorVerdict>& verdicts, int watchMinutes) override;
  void showVerdict(int listId, std::size_t index, const tracking::VendorVerdict& verdict) override;
  void showWatchEnd(int listId, const mail::imap::WatchOutcome& outcome) override;

  // The dialogs, the browser, the clipboard and the window's life.
  std::string runFileDialog() override;
  workflow::ArchiveAnswer askAboutArchive(const workflow::ArchiveQuestion& question) override;
  bool openWebPage(const std::string& address) override;
  bool placeOnClipboard(const std::string& text) override;
  void endEventLoop() override;
  void beginClosing() override;

  const ArchiveFileDialog& fileDialog() const { return fileDialog_; }
  // The open results lists (window's thread only).
  ResultsLists& resultsLists() { return resultsLists_; }

 private:
  MainWindow& window_;
  WindowThreadDispatcher dispatcher_;
  MessageBoxes boxes_;
  ArchiveFileDialog fileDialog_;  // window's thread only
  ResultsLists resultsLists_;     // window's thread only
};

}  // namespace vusk::win32
