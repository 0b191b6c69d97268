#include "cli/console_port.h"

namespace vusk::cli {

ConsolePort::ConsolePort(Answers answers, Show show) : answers_(std::move(answers)), show_(std::move(show)) {}

// Every listed vendor counts as ticked: the command adds each row the way a
// click on its box would.
bool ConsolePort::isVendorTicked(int) { return true; }
void ConsolePort::setVendorTicked(int, bool) {}

bool ConsolePort::isSampleSelected() { return !answers_.falsePositive; }
bool ConsolePort::isFalsePositiveSelected() { return answers_.falsePositive; }

void ConsolePort::showStatus(workflow::Status status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void ConsolePort::setPathText(const std::string& path) {
  std::lock_guard lock(mutex_);
  path_ = path;
}

std::string ConsolePort::pathText() {
  std::lock_guard lock(mutex_);
  return path_;
}

std::string ConsolePort::replyAddressText() { return answers_.replyAddress; }
std::string ConsolePort::extraMessageText() { return answers_.message; }
void ConsolePort::showIndicator(workflow::Indicator) {}
std::string ConsolePort::runFileDialog() { return answers_.filePath; }

bool ConsolePort::showMessage(const workflow::Message& message) {
  {
    std::lock_guard lock(mutex_);
    lastMessage_ = message;
  }
  // The only question is whether to send without a reply address; asking
  // for none on the command line is the answer.
  if (!message.asksToConfirm()) show_(message);
  return true;
}

bool ConsolePort::placeOnClipboard(const std::string&) { return false; }
void ConsolePort::endEventLoop() {}
void ConsolePort::beginClosing() {}

std::optional<workflow::Status> ConsolePort::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::optional<workflow::Message> ConsolePort::lastMessage() const {
  std::lock_guard lock(mutex_);
  return lastMessage_;
}

}  // namespace vusk::cli
