#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>

#include "platform/checked_file.h"
#include "platform/file_bytes.h"

namespace vusk::mail {

// A file's bytes as an attachment carries them: read whole and checked
// (`platform::readCheckedFile`), either before the send or on a thread of
// its own while the send goes on. Its size is known from the start, so the
// message's size can be declared before the bytes are in.
class AttachmentContent {
 public:
  // Bytes read already.
  explicit AttachmentContent(platform::FileBytes bytes);
  // A read under way; `expectedBytes` is the file's size when it began.
  AttachmentContent(std::uint64_t expectedBytes, std::future<platform::CheckedFile> reading);

  // What the mail will carry: the file's size when the read began.
  std::uint64_t expectedBytes() const { return expectedBytes_; }
  // Waits until the read has ended: nothing when the file was read whole
  // and still had the size it had when the read began, else its problem.
  std::optional<platform::FileProblem> problem() const;
  // Waits until the read has ended; empty when it failed.
  std::string_view bytes() const;

 private:
  const platform::CheckedFile& read() const;

  std::uint64_t expectedBytes_;
  std::shared_future<platform::CheckedFile> reading_;
};

// A file to attach. Its bytes are those of the file when its read began, so
// a later change to the file does not reach the mail; they go out as base64
// in line mode, encoded piece by piece while they are written, so the
// file's raw bytes and its base64 text are never both held whole.
struct MailAttachment {
  std::string name;      // the file's name without its folders (name parameter)
  std::string fileName;  // the filename parameter; equal to name for files
  std::shared_ptr<const AttachmentContent> content;

  // The size the content will have, known before its bytes are in.
  std::uint64_t size() const { return content ? content->expectedBytes() : 0; }
  // Waits for the content's read to end (see AttachmentContent::bytes).
  std::string_view bytes() const { return content ? content->bytes() : std::string_view(); }
  // Waits for the content's read to end: true when it is whole.
  bool contentReady() const { return !content || !content->problem(); }
};

// A file read for attaching: the attachment, or the problem that kept the
// file out (`platform::FileProblem`). Tests like an optional.
class LoadedAttachment {
 public:
  LoadedAttachment(MailAttachment attachment) : attachment_(std::move(attachment)) {}
  LoadedAttachment(platform::FileProblem problem) : problem_(problem) {}

  explicit operator bool() const { return attachment_.has_value(); }
  MailAttachment& operator*() { return *attachment_; }
  const MailAttachment& operator*() const { return *attachment_; }
  MailAttachment* operator->() { return &*attachment_; }
  const MailAttachment* operator->() const { return &*attachment_; }

  // Set exactly when there is no attachment.
  std::optional<platform::FileProblem> problem() const { return problem_; }

 private:
  std::optional<MailAttachment> attachment_;
  std::optional<platform::FileProblem> problem_;
};

// Reads the file at `path` (UTF-8; on POSIX any bytes, opened as they are) once, checked
// (`platform::readCheckedFile`): a file that is not a regular one, that
// holds more than `maxBytes`, or that changed while it was read gives its
// problem instead of an attachment. A path without a file name (empty, or
// ending in a separator) names no file: `missing`.
LoadedAttachment loadAttachmentFile(const std::string& path, std::uint64_t maxBytes = UINT64_MAX);

// The same read begun on a thread of its own, so that it runs while the
// session is opened and the envelope is exchanged; the transport waits for
// it before DATA (`MailAttachment::contentReady`). What can be seen without
// reading (no file of that name, a folder, a file over `maxBytes`) is
// reported at once. A file whose size moved between the start and the read
// counts as changed while it was read.
LoadedAttachment startAttachmentRead(const std::string& path, std::uint64_t maxBytes = UINT64_MAX);

// The attachment's part head, from the blank line before its delimiter to
// the blank line before its content. Names made only of MIME token
// characters are written bare; other ASCII names as quoted strings; names
// with other bytes (non-ASCII, controls) as RFC 2231 UTF-8 `filename*` and an
// RFC 2047 `name`, since file names come from the file system as UTF-8. A
// byte of a name that is not part of well-formed UTF-8 is written as U+FFFD,
// so any name the file system gives goes out decodable.
std::string attachmentPartHead(const MailAttachment& attachment);

}  // namespace vusk::mail
