#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "platform/checked_file.h"
#include "platform/file_bytes.h"

namespace vusk::mail {

// A file's bytes as an attachment carries them: read whole and checked
// before the send, or read into a block of the size the file had when the
// send began, on a thread of its own, while the send goes on. The size is
// known from the start, so the message's size can be declared, and its
// bytes written, before the read has ended.
class AttachmentContent {
 public:
  // A read that fills `block` (the content's own, of the size expected),
  // tells `progress` how far it got, and gives its problem when it ends,
  // as platform::readCheckedFileInto does.
  using Read = std::function<std::optional<platform::FileProblem>(std::span<char> block,
                                                                  const platform::ReadProgress& progress)>;

  // Bytes read already.
  explicit AttachmentContent(platform::FileBytes bytes);
  // Runs `read` for `expectedBytes` bytes on a thread of its own; throws
  // std::system_error when no thread can be had.
  AttachmentContent(std::uint64_t expectedBytes, Read read);
  AttachmentContent(const AttachmentContent&) = delete;
  AttachmentContent& operator=(const AttachmentContent&) = delete;
  ~AttachmentContent();  // waits for the read to end: it writes into the block

  // What the mail will carry: the file's size when the read began.
  std::uint64_t expectedBytes() const { return block_.size(); }
  // Waits until the first `count` bytes (at most expectedBytes) are in, or
  // the read has ended with a problem: nothing then. Bytes in may still
  // belong to a file that changes before the read ends: problem() says.
  std::optional<std::string_view> firstBytes(std::size_t count) const;
  // Waits until the read has ended: nothing when the file was read whole
  // with the size it had when the read began, else its problem.
  std::optional<platform::FileProblem> problem() const;
  // The problem of a read that has ended with one; does not wait.
  std::optional<platform::FileProblem> problemSoFar() const;
  // Waits until the read has ended; empty when it failed.
  std::string_view bytes() const;

 private:
  void filledTo(std::size_t count);
  void ended(std::optional<platform::FileProblem> problem);

  platform::FileBytes block_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::size_t filled_ = 0;
  bool ended_ = false;
  std::optional<platform::FileProblem> problem_;
  // Declared last, so that it is destroyed first: its destructor waits for
  // the read's thread, which uses every member above.
  std::future<void> reading_;
};

}  // namespace vusk::mail
