#include "mail/mime/attachment_file.h"

#include <filesystem>
#include <memory>
#include <span>
#include <system_error>

#include "platform/native_path.h"

namespace vusk::mail {

namespace {

// Below this a read costs less than starting a thread for it.
constexpr std::uint64_t kReadAlongsideFrom = 1024 * 1024;

// An attachment without content yet, named after the file: its name
// without the folders, for both the name and the filename parameter.
MailAttachment namedAfter(const std::filesystem::path& file) {
  MailAttachment attachment;
  attachment.name = platform::utf8Of(file.filename());
  attachment.fileName = attachment.name;
  return attachment;
}

}  // namespace

MailAttachment plannedAttachment(const std::string& path, std::uint64_t fileBytes) {
  MailAttachment attachment = namedAfter(platform::pathFromUtf8(path));
  attachment.plannedBytes = fileBytes;
  return attachment;
}

LoadedAttachment loadAttachmentFile(const std::string& path, std::uint64_t maxBytes) {
  const std::filesystem::path file = platform::pathFromUtf8(path);
  MailAttachment attachment = namedAfter(file);
  if (attachment.name.empty()) return platform::FileProblem::missing;
  auto read = platform::readCheckedFile(file, maxBytes);
  if (read.problem) return *read.problem;
  attachment.content = std::make_shared<const AttachmentContent>(std::move(read.bytes));
  return attachment;
}

LoadedAttachment startAttachmentRead(const std::string& path, std::uint64_t maxBytes) {
  const std::filesystem::path file = platform::pathFromUtf8(path);
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(file, error);
  // Small files, and anything that is no plain file (whose problem the
  // checked reader tells without waiting), are read here and now.
  if (error || size < kReadAlongsideFrom || file.filename().empty()) return loadAttachmentFile(path, maxBytes);
  if (size > maxBytes) return platform::FileProblem::tooLarge;
  MailAttachment attachment = namedAfter(file);
  try {
    attachment.content = std::make_shared<const AttachmentContent>(
        size, [file](std::span<char> block, const platform::ReadProgress& progress) {
          return platform::readCheckedFileInto(file, block, progress);
        });
  } catch (const std::system_error&) {
    return loadAttachmentFile(path, maxBytes);  // no thread to be had: read here
  }
  return attachment;
}

}  // namespace vusk::mail
