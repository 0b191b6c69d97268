#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "workflow/window_port.h"

namespace vusk::cli {

// The window's part played without a window, for the command line: the
// answers are the command's arguments, and what the window would show is
// handed to `show` (GB18030 texts). Questions are answered OK, as nobody is
// there to ask.
class ConsolePort final : public workflow::WindowPort {
 public:
  struct Answers {
    bool falsePositive = false;
    std::string filePath;      // native path
    std::string replyAddress;  // GB18030
    std::string message;       // GB18030
  };
  using Show = std::function<void(const std::string& text)>;

  ConsolePort(Answers answers, Show show);

  bool isVendorTicked(int row) override;
  void setVendorTicked(int row, bool ticked) override;
  bool isSampleSelected() override;
  bool isFalsePositiveSelected() override;
  void setStatusText(const std::string& text) override;
  void setPathText(const std::string& path) override;
  std::string pathText() override;
  std::string replyAddressText() override;
  std::string extraMessageText() override;
  void setIndicator(bool ticked, const std::string& caption) override;
  std::string runFileDialog() override;
  bool showMessage(const std::string& text, bool withCancel) override;
  bool placeOnClipboard(const std::string& text) override;

  // The last status text and every message shown, in order.
  std::string statusText() const;
  std::vector<std::string> messages() const;

 private:
  const Answers answers_;
  const Show show_;
  mutable std::mutex mutex_;  // the send worker calls in from its thread
  std::string status_;
  std::string path_;
  std::vector<std::string> messages_;
};

}  // namespace vusk::cli
