/*
 * Holds an attachment's bytes in one block and lets writers wait on the read that fills it. A
 * block that arrives already read is complete at once. Otherwise a thread started by the second
 * constructor fills it, reporting progress through filledTo and its end through ended. Both of
 * these update filled_, ended_ and problem_ under mutex_ and wake every waiter on changed_.
 * firstBytes lets a writer send a prefix as it arrives, problem and bytes wait for the end, and
 * problemSoFar checks without waiting.
 */
#include "mail/mime/attachment_content.h"

#include <algorithm>
#include <utility>

namespace vusk::mail {

AttachmentContent::AttachmentContent(platform::FileBytes bytes)
    : block_(std::move(bytes)), filled_(block_.size()), ended_(true) {}

AttachmentContent::AttachmentContent(std::uint64_t expectedBytes, Read read)
    : block_(static_cast<std::size_t>(expectedBytes)) {
  // The thread captures this. The destructor waits for it, so every member the thread writes
  // outlives it.
  reading_ = std::async(std::launch::async, [this, read = std::move(read)] {
    std::optional<platform::FileProblem> problem;
    try {
      problem = read({block_.data(), block_.size()}, [this](std::uint64_t count) { filledTo(count); });
    } catch (...) {
      // Whatever stopped the read, the writer waiting for it must hear of it.
      problem = platform::FileProblem::unreadable;
    }
    ended(problem);
  });
}

AttachmentContent::~AttachmentContent() {
  if (reading_.valid()) reading_.wait();
}

void AttachmentContent::filledTo(std::size_t count) {
  {
    std::lock_guard lock(mutex_);
    // The count is clamped so a read that reports more than it should never lets filled_ pass the
    // block.
    filled_ = std::min(count, block_.size());
  }
  changed_.notify_all();
}

void AttachmentContent::ended(std::optional<platform::FileProblem> problem) {
  {
    std::lock_guard lock(mutex_);
    problem_ = problem;
    ended_ = true;
  }
  changed_.notify_all();
}

std::optional<std::string_view> AttachmentContent::firstBytes(std::size_t count) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return filled_ >= count || ended_; });
  if (problem_ || filled_ < count) return std::nullopt;
  return block_.view().substr(0, count);
}

std::optional<platform::FileProblem> AttachmentContent::problem() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return ended_; });
  // The read ends whole only with the block filled: less is another file
  // than the one the send began with.
  if (!problem_ && filled_ != block_.size()) return platform::FileProblem::changedWhileRead;
  return problem_;
}

std::optional<platform::FileProblem> AttachmentContent::problemSoFar() const {
  {
    std::lock_guard lock(mutex_);
    if (!ended_) return std::nullopt;
  }
  // The lock is released first because problem() takes the same non-recursive mutex. Once ended_
  // is set, problem() returns without waiting.
  return problem();
}

std::string_view AttachmentContent::bytes() const { return problem() ? std::string_view() : block_.view(); }

}  // namespace vusk::mail
