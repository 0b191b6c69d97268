#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mail/base64.h"
#include "mail/file_bytes.h"

namespace vusk::mail {

// A file to attach. Its bytes are read when it is added, so a later change
// to the file does not reach the mail; they go out as base64 in line mode,
// encoded piece by piece while they are written, so the file's raw bytes and
// its base64 text are never both held whole.
struct MailAttachment {
  std::string name;      // the file's name without its folders (name parameter)
  std::string fileName;  // the filename parameter; equal to name for files
  std::shared_ptr<const FileBytes> content;

  std::string_view bytes() const { return content ? content->view() : std::string_view(); }
  std::size_t encodedLength() const { return base64EncodedLength(bytes().size(), true); }
};

// Reads the file at `path` (a native path, opened as it is) whole. Fails
// when the file cannot be opened or read whole, when
// the opened file holds more than `maxBytes`, or when its name comes out
// empty. The size is taken from the opened file, so a file replaced after
// it was checked is measured as what is actually read.
std::optional<MailAttachment> loadAttachmentFile(const std::string& path,
                                                 std::uint64_t maxBytes = UINT64_MAX);

// The attachment's part head, from the blank line before its delimiter to
// the blank line before its content. Names made only of MIME token
// characters are written bare; other ASCII names as quoted strings; names
// with other bytes (non-ASCII, controls) as RFC 2231 UTF-8 `filename*` and an
// RFC 2047 `name`, since file names come from the file system as UTF-8.
std::string attachmentPartHead(const MailAttachment& attachment);

}  // namespace vusk::mail
