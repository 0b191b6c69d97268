/*
 * Loads a file as an attachment and builds the MIME head that comes before the attachment's base64
 * body. Both the `name` and the `filename` parameter take one of three forms, which `nameForm`
 * chooses from the value's bytes: a bare token, a quoted string, or an encoded form. The encoded
 * form is used when the value holds a control byte or a non-ASCII byte. `loadAttachmentFile` keeps
 * a file only when it is a regular file of at most `maxBytes`, read whole into shared `FileBytes`.
 */
#include "mail/mail_attachment.h"

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "mail/base64.h"
#include "mail/mime_boundary.h"

namespace vusk::mail {
namespace {

// A MIME token byte is printable ASCII other than the space and the special characters listed.
bool isTokenCharacter(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(static_cast<char>(c)) == std::string_view::npos;
}

enum class NameForm { token, quoted, encoded };

// Examples: "report.pdf" is a token; "my report.pdf" is quoted, because of the space; a name with
// a tab or with UTF-8 bytes at 0x80 or above is encoded. An empty name is quoted, which gives "".
NameForm nameForm(std::string_view name) {
  bool token = !name.empty();
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F) return NameForm::encoded;
    if (!isTokenCharacter(c)) token = false;
  }
  return token ? NameForm::token : NameForm::quoted;
}

// Only a quote and a backslash need escaping, since `nameForm` sends only printable ASCII here.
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
      // Each of the byte's two hexadecimal digits is written in upper case. Example: a space
      // (0x20) becomes "%20".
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
    case NameForm::encoded:
      // Example: a filename "ü" (UTF-8 bytes C3 BC) gives filename*=utf-8''%C3%BC.
      if (key == "filename") return out + "*=utf-8''" + percentEncoded(value);
      return out + "=\"=?utf-8?B?" + base64Encode(value, false) + "?=\"";
  }
  return out;
}

}  // namespace

std::optional<MailAttachment> loadAttachmentFile(const std::string& path, std::uint64_t maxBytes) {
  if (path.empty()) return std::nullopt;
  const std::filesystem::path filePath(path);
  MailAttachment attachment;
  attachment.name = filePath.filename().string();
  attachment.fileName = attachment.name;
  // A path whose last part is empty, such as one ending in a separator, gives no attachment.
  if (attachment.name.empty()) return std::nullopt;

  std::error_code error;
  // The error_code overload reports a missing or unreadable path as false, without throwing.
  if (!std::filesystem::is_regular_file(filePath, error)) return std::nullopt;
  // The file is opened at its end, so `tellg` gives its size before the read.
  std::ifstream file(filePath, std::ios::binary | std::ios::ate);
  if (!file) return std::nullopt;
  const std::streamoff end = file.tellg();
  if (end < 0 || static_cast<std::uint64_t>(end) > maxBytes) return std::nullopt;
  file.seekg(0);
  const auto size = static_cast<std::uintmax_t>(end);

  auto content = std::make_shared<FileBytes>(static_cast<std::size_t>(size));
  // A file that shrank after its size was taken reads short and is refused.
  if (!file.read(content->data(), static_cast<std::streamsize>(size)) || file.gcount() != static_cast<std::streamsize>(size))
    return std::nullopt;  // shorter than it said
  attachment.content = std::move(content);
  return attachment;
}

std::string attachmentPartHead(const MailAttachment& attachment) {
  // The head begins with line breaks before the boundary line, and it ends with an empty line, so
  // the base64 body follows at once.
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
