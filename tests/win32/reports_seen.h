#pragma once

// A port between the program's session and its window that passes every
// call on to the window and notes what the core reported of its results
// lists: which it opened, and how each list's watch ended, also once the
// list is closed and the window no longer shows it.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "workflow/window_port.h"

namespace vusk::win32::testing {

class ReportsSeen : public workflow::WindowPort {
 public:
  explicit ReportsSeen(workflow::WindowPort& window) : window_(window) {}

  // The lists opened so far, in order.
  std::vector<int> listsOpened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  // How list `listId`'s watch ended, once it has.
  std::optional<mail::imap::WatchOutcome> watchEnd(int listId) const {
    std::lock_guard lock(mutex_);
    const auto end = ends_.find(listId);
    return end == ends_.end() ? std::nullopt : std::optional(end->second);
  }
  bool waitForLists(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return opened_.size() >= count; });
  }
  bool waitForWatchEnd(int listId, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return ends_.contains(listId); });
  }

  void openResultsList(int listId, const std::vector<tracking::VendorVerdict>& verdicts, int watchMinutes) override {
    window_.openResultsList(listId, verdicts, watchMinutes);
    note([&] { opened_.push_back(listId); });
  }
  void showVerdict(int listId, std::size_t index, const tracking::VendorVerdict& verdict) override {
    window_.showVerdict(listId, index, verdict);
  }
  void showWatchEnd(int listId, const mail::imap::WatchOutcome& outcome) override {
    window_.showWatchEnd(listId, outcome);
    note([&] { ends_.emplace(listId, outcome); });
  }

  bool isVendorTicked(int row) override { return window_.isVendorTicked(row); }
  void setVendorTicked(int row, bool ticked) override { window_.setVendorTicked(row, ticked); }
  void showVendorBox(const workflow::VendorBoxState& state) override { window_.showVendorBox(state); }
  bool isSampleSelected() override { return window_.isSampleSelected(); }
  bool isFalsePositiveSelected() override { return window_.isFalsePositiveSelected(); }
  void showStatus(workflow::Status status) override { window_.showStatus(status); }
  void showSendProgress(workflow::SendProgress progress) override { window_.showSendProgress(progress); }
  void setPathText(const std::string& path) override { window_.setPathText(path); }
  std::string pathText() override { return window_.pathText(); }
  std::string replyAddressText() override { return window_.replyAddressText(); }
  std::string extraMessageText() override { return window_.extraMessageText(); }
  void showIndicator(workflow::Indicator indicator) override { window_.showIndicator(indicator); }
  std::string runFileDialog() override { return window_.runFileDialog(); }
  workflow::ArchiveAnswer askAboutArchive(const workflow::ArchiveQuestion& question) override {
    return window_.askAboutArchive(question);
  }
  bool showMessage(const workflow::Message& message) override { return window_.showMessage(message); }
  bool openWebPage(const std::string& address) override { return window_.openWebPage(address); }
  bool placeOnClipboard(const std::string& text) override { return window_.placeOnClipboard(text); }
  void endEventLoop() override { window_.endEventLoop(); }
  void beginClosing() override { window_.beginClosing(); }

 private:
  template <typename Change>
  void note(Change change) {
    std::lock_guard lock(mutex_);
    change();
    changed_.notify_all();
  }

  workflow::WindowPort& window_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<int> opened_;
  std::map<int, mail::imap::WatchOutcome> ends_;
};

}  // namespace vusk::win32::testing
