#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "workflow/window_port.h"

namespace vusk::cli {

// The window's part played without a window, for the command line: the
// answers are the command's arguments, and the messages the window would
// show are handed to `show`. Questions are answered OK, as nobody is there
// to ask.
class ConsolePort final : public workflow::WindowPort {
 public:
  struct Answers {
    bool falsePositive = false;
    std::string filePath;      // native path
    std::string replyAddress;  // GB18030
    std::string message;       // GB18030
  };
  using Show = std::function<void(const workflow::Message& message)>;

  ConsolePort(Answers answers, Show show);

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

  // The last status and message shown, if any.
  std::optional<workflow::Status> status() const;
  std::optional<workflow::Message> lastMessage() const;

 private:
  const Answers answers_;
  const Show show_;
  mutable std::mutex mutex_;  // a send worker may call in from its thread
  std::optional<workflow::Status> status_;
  std::string path_;
  std::optional<workflow::Message> lastMessage_;
};

}  // namespace vusk::cli
