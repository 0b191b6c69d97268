#include "mail/mime/mail_attachment.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <string_view>
#include <system_error>
#include <utility>

#include "mail/mime/base64.h"
#include "mail/mime/mime_boundary.h"
#include "platform/native_path.h"
#include "text/utf8.h"

namespace vusk::mail {
namespace {

bool isTokenCharacter(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(static_cast<char>(c)) == std::string_view::npos;
}

enum class NameForm { token, quoted, encoded };

NameForm nameForm(std::string_view name) {
  bool token = !name.empty();
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F) return NameForm::encoded;
    if (!isTokenCharacter(c)) token = false;
  }
  return token ? NameForm::token : NameForm::quoted;
}

std::string quoted(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// RFC 2231 / RFC 5987 value: every byte outside attr-char percent-encoded.
std::string percentEncoded(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    const bool attrChar = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          std::string_view("!#$&+-.^_`|~").find(ch) != std::string_view::npos;
    if (attrChar) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// `key=value` in the form the value needs. An encoded filename is an RFC 2231
// extended parameter; an encoded name, which RFC 2231 readers rarely look at,
// is the RFC 2047 word that mail programs have long accepted there.
std::string parameter(std::string_view key, std::string_view value) {
  std::string out(key);
  switch (nameForm(value)) {
    case NameForm::token:
      return out + "=" + std::string(value);
    case NameForm::quoted:
      return out + "=" + quoted(value);
    case NameForm::encoded: {
      // Names are the file system's bytes, as a rule UTF-8; one that is not
      // must still be a name a reader can decode.
      const std::string utf8 = text::replaceInvalidUtf8(value);
      if (key == "filename") return out + "*=utf-8''" + percentEncoded(utf8);
      return out + "=\"=?utf-8?B?" + base64Encode(utf8, false) + "?=\"";
    }
  }
  return out;
}

}  // namespace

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

std::string attachmentPartHead(const MailAttachment& attachment) {
  std::string head = "\r\n\r\n--";
  head += kBoundary;
  head += "\r\nContent-Type: application/octet-stream; ";
  head += parameter("name", attachment.name);
  head += "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; ";
  head += parameter("filename", attachment.fileName);
  head += "\r\n\r\n";
  return head;
}

}  // namespace vusk::mail
