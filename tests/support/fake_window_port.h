#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wording/describe.h"
#include "workflow/window_port.h"
#include "workflow/workflow.h"

namespace vusk::test {

// A window without a screen for the workflow: it keeps the controls' states,
// records every message box, status and indicator text in the order they
// came (worded as the window words them, and the messages also as values),
// and
// answers the file dialog and the message boxes from a script. Safe to call
// from send workers while the test thread reads it.
class FakeWindowPort : public workflow::WindowPort {
 public:
  enum class EventKind { message, status, indicator };
  struct Event {
    EventKind kind;
    std::string text;
    bool withCancel = false;  // messages only

    bool operator==(const Event&) const = default;
  };

  static Event message(std::string text, bool withCancel = false) {
    return {EventKind::message, std::move(text), withCancel};
  }
  static Event status(std::string text) { return {EventKind::status, std::move(text), false}; }
  static Event indicator(std::string text) { return {EventKind::indicator, std::move(text), false}; }

  // --- What the user does -------------------------------------------------

  // A click on a vendor box: the box toggles, and the caller then runs the
  // handler, as the window does.
  void clickVendorBox(int row) {
    std::lock_guard lock(mutex_);
    vendorTicked_.at(row - 1) = !vendorTicked_.at(row - 1);
  }
  void selectKind(bool sample, bool falsePositive) {
    std::lock_guard lock(mutex_);
    sampleSelected_ = sample;
    falsePositiveSelected_ = falsePositive;
  }
  void typeReplyAddress(std::string text) {
    std::lock_guard lock(mutex_);
    replyAddress_ = std::move(text);
  }
  void typeExtraMessage(std::string text) {
    std::lock_guard lock(mutex_);
    extraMessage_ = std::move(text);
  }
  // The next file dialogs: a path is a confirmed choice, nothing a Cancel.
  // With the script used up, the dialog is cancelled.
  void scriptFileDialog(std::optional<std::string> choice) {
    std::lock_guard lock(mutex_);
    dialogChoices_.push_back(std::move(choice));
  }
  // The answers to the next message boxes; with the script used up, OK.
  void scriptMessageAnswer(bool ok) {
    std::lock_guard lock(mutex_);
    messageAnswers_.push_back(ok);
  }
  // The answers to Browse's next questions about a file that is not an
  // archive the password opens; with the script used up, "take it as it
  // is", so that a test's plain file goes as it did before the question.
  void scriptArchiveAnswer(workflow::ArchiveAnswer answer) {
    std::lock_guard lock(mutex_);
    archiveAnswers_.push_back(answer);
  }
  void setClipboardRefuses(bool refuses) {
    std::lock_guard lock(mutex_);
    clipboardRefuses_ = refuses;
  }

  // Makes send workers stop when they read the reply address (they hold the
  // transport for their mail then) until releaseWorkers(); the thread that
  // made this window never stops there.
  void holdWorkersAtReplyAddress() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  // Waits until a worker stops there; false on time-out.
  bool waitForHeldWorker(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return heldWorkers_ > 0; });
  }
  void releaseWorkers() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    changed_.notify_all();
  }

  // --- What the test looks at ---------------------------------------------

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> messages() const { return textsOf(EventKind::message); }
  std::vector<std::string> statuses() const { return textsOf(EventKind::status); }
  std::vector<std::string> indicatorTexts() const { return textsOf(EventKind::indicator); }
  // The messages as the workflow gave them.
  std::vector<workflow::Message> shownMessages() const {
    std::lock_guard lock(mutex_);
    return shownMessages_;
  }
  // Browse's questions so far, in order.
  std::vector<workflow::ArchiveQuestion> archiveQuestions() const {
    std::lock_guard lock(mutex_);
    return archiveQuestions_;
  }
  // Every progress report so far, in order.
  std::vector<workflow::SendProgress> progressReports() const {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  bool indicatorTicked() const {
    std::lock_guard lock(mutex_);
    return indicatorTicked_;
  }
  int eventLoopEnds() const {
    std::lock_guard lock(mutex_);
    return eventLoopEnds_;
  }
  bool closing() const {
    std::lock_guard lock(mutex_);
    return closing_;
  }
  std::string path() const {
    std::lock_guard lock(mutex_);
    return path_;
  }
  std::string clipboard() const {
    std::lock_guard lock(mutex_);
    return clipboard_;
  }
  void setClipboard(std::string text) {
    std::lock_guard lock(mutex_);
    clipboard_ = std::move(text);
  }
  // Sets the path label directly, as if Browse had accepted `path`.
  void setPath(std::string path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
  }
  bool vendorTicked(int row) const {
    std::lock_guard lock(mutex_);
    return vendorTicked_.at(row - 1);
  }
  // Box `row` as the workflow last drew it.
  workflow::VendorBoxState vendorBox(int row) const {
    std::lock_guard lock(mutex_);
    return vendorBoxes_.at(row - 1);
  }
  // The addresses handed to the browser, in order.
  std::vector<std::string> openedPages() const {
    std::lock_guard lock(mutex_);
    return openedPages_;
  }
  void setBrowserRefuses(bool refuses) {
    std::lock_guard lock(mutex_);
    browserRefuses_ = refuses;
  }
  bool allVendorsTicked() const {
    std::lock_guard lock(mutex_);
    for (const bool ticked : vendorTicked_)
      if (!ticked) return false;
    return true;
  }
  // Waits until `count` events have been recorded; false on time-out.
  bool waitForEvents(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }

  // --- WindowPort -----------------------------------------------------------

  bool isVendorTicked(int row) override {
    std::lock_guard lock(mutex_);
    return vendorTicked_.at(row - 1);
  }
  void setVendorTicked(int row, bool ticked) override {
    std::lock_guard lock(mutex_);
    vendorTicked_.at(row - 1) = ticked;
  }
  void showVendorBox(const workflow::VendorBoxState& state) override {
    std::lock_guard lock(mutex_);
    vendorBoxes_.at(state.row - 1) = state;
  }
  bool isSampleSelected() override {
    std::lock_guard lock(mutex_);
    return sampleSelected_;
  }
  bool isFalsePositiveSelected() override {
    std::lock_guard lock(mutex_);
    return falsePositiveSelected_;
  }
  void showStatus(workflow::Status shown) override { record(status(wording::describe(shown))); }
  void showSendProgress(workflow::SendProgress progress) override {
    std::lock_guard lock(mutex_);
    progress_.push_back(progress);
  }
  void setPathText(const std::string& path) override { setPath(path); }
  std::string pathText() override { return path(); }
  std::string replyAddressText() override {
    std::unique_lock lock(mutex_);
    if (holding_ && std::this_thread::get_id() != ownerThread_) {
      ++heldWorkers_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !holding_; });
      --heldWorkers_;
    }
    return replyAddress_;
  }
  std::string extraMessageText() override {
    std::lock_guard lock(mutex_);
    return extraMessage_;
  }
  void showIndicator(workflow::Indicator shown) override {
    {
      std::lock_guard lock(mutex_);
      indicatorTicked_ = shown == workflow::Indicator::connected;
    }
    record(indicator(wording::describe(shown)));
  }
  std::string runFileDialog() override {
    std::lock_guard lock(mutex_);
    if (!dialogChoices_.empty()) {
      if (dialogChoices_.front()) dialogFileName_ = *dialogChoices_.front();
      dialogChoices_.pop_front();
    }
    return dialogFileName_;
  }
  bool showMessage(const workflow::Message& shown) override {
    bool answer = true;
    {
      std::lock_guard lock(mutex_);
      shownMessages_.push_back(shown);
      if (!messageAnswers_.empty()) {
        answer = messageAnswers_.front();
        messageAnswers_.pop_front();
      }
      // A closing window's boxes answer Cancel.
      if (closing_) answer = false;
    }
    record(message(wording::describe(shown), shown.asksToConfirm()));
    return answer;
  }
  workflow::ArchiveAnswer askAboutArchive(const workflow::ArchiveQuestion& question) override {
    std::lock_guard lock(mutex_);
    archiveQuestions_.push_back(question);
    if (closing_) return workflow::ArchiveAnswer::chooseAgain;
    if (archiveAnswers_.empty()) return workflow::ArchiveAnswer::takeAsIs;
    const auto answer = archiveAnswers_.front();
    archiveAnswers_.pop_front();
    return answer;
  }
  bool openWebPage(const std::string& address) override {
    std::lock_guard lock(mutex_);
    openedPages_.push_back(address);
    return !browserRefuses_;
  }
  bool placeOnClipboard(const std::string& text) override {
    std::lock_guard lock(mutex_);
    if (clipboardRefuses_) return false;
    clipboard_ = text;
    return true;
  }
  // The results lists as the worker filled them, in the order opened.
  struct ResultsList {
    int id = 0;
    std::vector<tracking::VendorVerdict> verdicts;
    int watchMinutes = 0;
    std::optional<mail::imap::WatchOutcome> end;
  };
  std::vector<ResultsList> resultsLists() const {
    std::lock_guard lock(mutex_);
    return resultsLists_;
  }
  // Waits until `count` lists have had their watch end; false after `timeout`.
  bool waitForWatchEnds(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      return std::count_if(resultsLists_.begin(), resultsLists_.end(),
                           [](const ResultsList& list) { return list.end.has_value(); }) >=
             static_cast<std::ptrdiff_t>(count);
    });
  }
  // Waits until `count` lists are open; false after `timeout`.
  bool waitForResultsLists(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return resultsLists_.size() >= count; });
  }

  void openResultsList(int listId, const std::vector<tracking::VendorVerdict>& verdicts,
                       int watchMinutes) override {
    {
      std::lock_guard lock(mutex_);
      if (closing_) return;
      resultsLists_.push_back({listId, verdicts, watchMinutes, std::nullopt});
    }
    changed_.notify_all();
  }
  void showVerdict(int listId, std::size_t index, const tracking::VendorVerdict& verdict) override {
    {
      std::lock_guard lock(mutex_);
      if (auto* list = resultsList(listId)) list->verdicts.at(index) = verdict;
    }
    changed_.notify_all();
  }
  void showWatchEnd(int listId, const mail::imap::WatchOutcome& outcome) override {
    {
      std::lock_guard lock(mutex_);
      if (auto* list = resultsList(listId)) list->end = outcome;
    }
    changed_.notify_all();
  }

  // Counted while the window is up; once it is closing, ignored, as a
  // real window's loop has ended by then.
  void endEventLoop() override {
    std::lock_guard lock(mutex_);
    if (!closing_) ++eventLoopEnds_;
  }
  void beginClosing() override {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }

 private:
  ResultsList* resultsList(int listId) {  // mutex_ held
    for (auto& list : resultsLists_)
      if (list.id == listId) return &list;
    return nullptr;
  }
  void record(Event event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    changed_.notify_all();
  }
  std::vector<std::string> textsOf(EventKind kind) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& event : events_)
      if (event.kind == kind) texts.push_back(event.text);
    return texts;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  const std::thread::id ownerThread_ = std::this_thread::get_id();
  bool holding_ = false;
  int heldWorkers_ = 0;
  std::array<bool, vendors::kVendorCount> vendorTicked_{};
  std::array<workflow::VendorBoxState, vendors::kVendorCount> vendorBoxes_{};
  std::vector<std::string> openedPages_;
  bool browserRefuses_ = false;
  bool sampleSelected_ = true;
  bool falsePositiveSelected_ = false;
  std::string path_;
  std::string replyAddress_;
  std::string extraMessage_;
  std::string dialogFileName_;
  std::deque<std::optional<std::string>> dialogChoices_;
  std::deque<bool> messageAnswers_;
  std::deque<workflow::ArchiveAnswer> archiveAnswers_;
  std::vector<workflow::ArchiveQuestion> archiveQuestions_;
  bool clipboardRefuses_ = false;
  std::string clipboard_;
  std::vector<Event> events_;
  std::vector<workflow::Message> shownMessages_;
  std::vector<workflow::SendProgress> progress_;
  std::vector<ResultsList> resultsLists_;
  bool indicatorTicked_ = false;
  int eventLoopEnds_ = 0;
  bool closing_ = false;
};

}  // namespace vusk::test
