#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>

#include "mail/base64.h"
#include "platform/checked_file.h"
#include "platform/file_bytes.h"

namespace vusk::mail {

// A file to attach. Its bytes are read when it is added, so a later change
// to the file does not reach the mail; they go out as base64 in line mode,
// encoded piece by piece while they are written, so the file's raw bytes and
// its base64 text are never both held whole.
struct MailAttachment {
  std::string name;      // the file's name without its folders (name parameter)
  std::string fileName;  // the filename parameter; equal to name for files
  std::shared_ptr<const platform::FileBytes> content;

  std::string_view bytes() const { return content ? content->view() : std::string_view(); }
  std::size_t encodedLength() const { return base64EncodedLength(bytes().size(), true); }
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

// The attachment's part head, from the blank line before its delimiter to
// the blank line before its content. Names made only of MIME token
// characters are written bare; other ASCII names as quoted strings; names
// with other bytes (non-ASCII, controls) as RFC 2231 UTF-8 `filename*` and an
// RFC 2047 `name`, since file names come from the file system as UTF-8. A
// byte of a name that is not part of well-formed UTF-8 is written as U+FFFD,
// so any name the file system gives goes out decodable.
std::string attachmentPartHead(const MailAttachment& attachment);

}  // namespace vusk::mail
