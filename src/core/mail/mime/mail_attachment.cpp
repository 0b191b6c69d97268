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
