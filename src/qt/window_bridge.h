#pragma once

#include <QObject>

#include <memory>
#include <string>
#include <vector>

#include "qt/window_thread_dispatcher.h"
#include "workflow/window_port.h"

class QMessageBox;

namespace vusk::shell {

class MainWindow;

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
  bool openWebPage(const std::string& address) override;
  bool placeOnClipboard(const std::string& text) override;

  // The window is going (window's thread): the open worker boxes close as
  // if cancelled, and from now on every call from a worker returns at once,
  // a message box as Cancel and a read as the empty text.
  void beginClosing() override;

 private:
  void showWorkerMessage(const std::string& text, bool withCancel,
                         WindowThreadDispatcher::Completion<bool> answer);

  MainWindow& window_;
  WindowThreadDispatcher dispatcher_{*this};
  std::vector<std::unique_ptr<QMessageBox>> workerBoxes_;  // window's thread only
};

}  // namespace vusk::shell
