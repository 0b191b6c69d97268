#pragma once

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qt/window_thread_dispatcher.h"
#include "workflow/window_port.h"

class QMessageBox;

namespace vusk::shell {

class MainWindow;
class ResultsListWindow;

// The workflow's view of the real window. Each operation runs on the
// window's thread; called from a worker, the worker waits until it is done.
// A worker's message box has no owner and is not modal, so the window stays
// usable while the worker waits for the answer.
class WindowBridge : public QObject, public workflow::WindowPort {
  Q_OBJECT

 public:
  explicit WindowBridge(MainWindow& window);
  ~WindowBridge() override;

  // What a worker may call as well: carried to the window's thread.
  void showStatus(workflow::Status status) override;
  void showSendProgress(workflow::SendProgress progress) override;
  void showIndicator(workflow::Indicator indicator) override;
  bool showMessage(const workflow::Message& message) override;
  std::string pathText() override;
  std::string replyAddressText() override;
  void endEventLoop() override;

  // The results lists, one window each: any thread, without waiting (the
  // window's thread opens and fills them when it comes to it).
  void openResultsList(int listId, const std::vector<tracking::VendorVerdict>& verdicts, int watchMinutes) override;
  void showVerdict(int listId, std::size_t index, const tracking::VendorVerdict& verdict) override;
  void showWatchEnd(int listId, const mail::imap::WatchOutcome& outcome) override;
  // List `listId` while it is open; else null (window's thread).
  ResultsListWindow* resultsList(int listId) const;

  // The same, with the texts already worded (GBK), from any thread.
  void setStatusText(const std::string& text);
  void setIndicator(bool ticked, const std::string& caption);
  bool showMessage(const std::string& text, bool withCancel);

  // The controls the window's thread alone reads and sets.
  bool isVendorTicked(int row) override;
  void setVendorTicked(int row, bool ticked) override;
  void showVendorBox(const workflow::VendorBoxState& state) override;
  bool isSampleSelected() override;
  bool isFalsePositiveSelected() override;
  void setPathText(const std::string& path) override;
  std::string extraMessageText() override;
  std::string runFileDialog() override;
  workflow::ArchiveAnswer askAboutArchive(const workflow::ArchiveQuestion& question) override;
  bool openWebPage(const std::string& address) override;
  bool placeOnClipboard(const std::string& text) override;

  // The window is going (window's thread): the open worker boxes close as
  // if cancelled, the results lists close with the window, and from now on
  // every call from a worker returns at once, a message box as Cancel and a
  // read as the empty text.
  void beginClosing() override;

 signals:
  // The user closed results list `listId` (not the program's end).
  void resultsListClosed(int listId);

 private:
  struct OpenList {
    QPointer<ResultsListWindow> window;
    int watchMinutes = 0;  // how long its mailbox is watched, for the verdicts' words
  };

  void showWorkerMessage(const std::string& text, bool withCancel,
                         WindowThreadDispatcher::Completion<bool> answer);

  MainWindow& window_;
  WindowThreadDispatcher dispatcher_{*this};
  std::vector<std::unique_ptr<QMessageBox>> workerBoxes_;  // window's thread only
  // The lists still open, by id (window's thread only). Each deletes itself
  // when the user closes it; those still open go with the window.
  std::map<int, OpenList> resultsLists_;
};

}  // namespace vusk::shell
