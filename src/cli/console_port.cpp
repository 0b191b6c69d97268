#include "console_port.h"

namespace vusk::cli {

ConsolePort::ConsolePort(Answers answers, Show show) : answers_(std::move(answers)), show_(std::move(show)) {}

// Every listed vendor counts as ticked: the command adds each row the way a
// click on its box would.
bool ConsolePort::isVendorTicked(int) { return true; }
void ConsolePort::setVendorTicked(int, bool) {}

bool ConsolePort::isSampleSelected() { return !answers_.falsePositive; }
bool ConsolePort::isFalsePositiveSelected() { return answers_.falsePositive; }

void ConsolePort::setStatusText(const std::string& text) {
  std::lock_guard lock(mutex_);
  status_ = text;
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
void ConsolePort::setIndicator(bool, const std::string&) {}
std::string ConsolePort::runFileDialog() { return answers_.filePath; }

bool ConsolePort::showMessage(const std::string& text, bool withCancel) {
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(text);
  }
  // The only question is whether to send without a reply address; asking
  // for none on the command line is the answer.
  if (!withCancel) show_(text);
  return true;
}

bool ConsolePort::placeOnClipboard(const std::string&) { return false; }

std::string ConsolePort::statusText() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::vector<std::string> ConsolePort::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

}  // namespace vusk::cli
