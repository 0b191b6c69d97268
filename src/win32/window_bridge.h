#pragma once

#include <cstdint>
#include <string>

#include "win32/archive_file_dialog.h"
#include "win32/message_boxes.h"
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

  bool isVendorTicked(int row) override;
  void setVendorTicked(int row, bool ticked) override;
  bool isSampleSelected() override;
  bool isFalsePositiveSelected() override;
  void showStatus(workflow::Status status) override;
  void setPathText(const std::string& path) override;
  std::string pathText() override;
  std::string replyAddressText() override;
  std::string extraMessageText() override;
  void showIndicator(workflow::Indicator indicator) override;
  std::string runFileDialog() override;
  bool showMessage(const workflow::Message& message) override;
  bool placeOnClipboard(const std::string& text) override;
  void endEventLoop() override;
  void beginClosing() override;

  // A send's progress (any thread, without waiting): the status label fills
  // with the share written. A new status text or a message box clears it.
  void showSendProgress(std::uint64_t written, std::uint64_t total);

  const ArchiveFileDialog& fileDialog() const { return fileDialog_; }

 private:
  MainWindow& window_;
  WindowThreadDispatcher dispatcher_;
  MessageBoxes boxes_;
  ArchiveFileDialog fileDialog_;  // window's thread only
};

}  // namespace vusk::win32
