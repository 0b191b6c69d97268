#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "mail/mime/mail_attachment.h"
#include "platform/checked_file.h"

namespace vusk::mail {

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
// session is opened, the envelope exchanged and the data written; the
// transport writes each byte once the read has it, and ends the message
// only once the read has ended whole (`MailAttachment::readFailed`). What
// can be seen without reading (no file of that name, a folder, a file over
// `maxBytes`) is reported at once. A file whose size moved between the
// start and the read counts as changed while it was read.
LoadedAttachment startAttachmentRead(const std::string& path, std::uint64_t maxBytes = UINT64_MAX);

// The file at `path` as the reads above would attach it, but unread: its
// names and `fileBytes` as its planned size, no content. A mail laid out
// with it has the size the mail with the file will have; it is never sent.
MailAttachment plannedAttachment(const std::string& path, std::uint64_t fileBytes);

}  // namespace vusk::mail
