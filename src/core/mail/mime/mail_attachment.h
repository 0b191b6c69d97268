#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "mail/mime/attachment_content.h"
#include "platform/checked_file.h"

namespace vusk::mail {

// A file to attach. Its bytes are those of the file when its read began, so
// a later change to the file does not reach the mail; they go out as base64
// in line mode, encoded piece by piece while they are written, so the
// file's raw bytes and its base64 text are never both held whole.
struct MailAttachment {
  std::string name;      // the file's name without its folders (name parameter)
  std::string fileName;  // the filename parameter; equal to name for files
  std::shared_ptr<const AttachmentContent> content;
  // Without content: the size a file not read yet would bring (see
  // plannedAttachment), so that a mail's size can be known before a send.
  std::uint64_t plannedBytes = 0;

  // The size the content will have, known before its bytes are in.
  std::uint64_t size() const { return content ? content->expectedBytes() : plannedBytes; }
  // Waits for the content's read to end (see AttachmentContent::bytes).
  std::string_view bytes() const { return content ? content->bytes() : std::string_view(); }
  // See AttachmentContent: none of these wait longer than the read.
  std::optional<std::string_view> firstBytes(std::size_t count) const {
    return content ? content->firstBytes(count) : std::string_view();
  }
  bool readFailed() const { return content && content->problem(); }
  bool readFailedSoFar() const { return content && content->problemSoFar(); }
};

// The attachment's part head, from the blank line before its delimiter to
// the blank line before its content. Names made only of MIME token
// characters are written bare; other ASCII names as quoted strings; names
// with other bytes (non-ASCII, controls) as RFC 2231 UTF-8 `filename*` and an
// RFC 2047 `name`, since file names come from the file system as UTF-8. A
// byte of a name that is not part of well-formed UTF-8 is written as U+FFFD,
// so any name the file system gives goes out decodable.
std::string attachmentPartHead(const MailAttachment& attachment);

}  // namespace vusk::mail
