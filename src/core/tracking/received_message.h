#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vusk::tracking {

// One header field, unfolded: its name as written and its value without
// the blanks around it.
struct HeaderField {
  std::string name;
  std::string value;
};

// A header block read leniently, as mail that comes back is written by
// every kind of server: lines ended by CR LF or LF alone, continuation
// lines joined, a line without a colon skipped.
class HeaderBlock {
 public:
  HeaderBlock() = default;
  explicit HeaderBlock(std::vector<HeaderField> fields) : fields_(std::move(fields)) {}

  // The first field of that name (ASCII case ignored); empty when none.
  std::string_view value(std::string_view name) const;
  const std::vector<HeaderField>& fields() const { return fields_; }

 private:
  std::vector<HeaderField> fields_;
};

// `text` split at its first empty line: the header block and what follows.
// Also reads the groups of a delivery-status body, which are header blocks
// one after another.
std::pair<HeaderBlock, std::string_view> readHeaderBlock(std::string_view text);

// A Content-Type value: type and subtype lower-cased, and its parameters
// (names lower-cased, quoted values unquoted).
struct ContentType {
  std::string type = "text";
  std::string subtype = "plain";
  std::vector<std::pair<std::string, std::string>> parameters;

  std::string_view parameter(std::string_view name) const;
  bool is(std::string_view type, std::string_view subtype) const;
};
ContentType parseContentType(std::string_view value);

// One MIME entity of a received message: its header, its body with the
// transfer encoding undone, and its parts when it is a multipart.
struct MimeEntity {
  HeaderBlock header;
  ContentType contentType;
  std::string body;
  std::vector<MimeEntity> parts;
};

// The whole message as far as it was read. A message cut short (only its
// first bytes were fetched) reads as far as it goes: an unended multipart
// keeps the parts it has. Nesting, the number of parts and the decoded
// size are bounded, so a hostile message costs bounded work.
MimeEntity readReceivedMessage(std::string_view bytes);

// Quoted-printable decoding, lenient: an "=" that starts no escape stays.
std::string decodeQuotedPrintable(std::string_view text);

// A header value with its RFC 2047 encoded words decoded, as GB18030 bytes
// as the core keeps texts: UTF-8 and the GB charsets converted, ASCII kept,
// other bytes that are not ASCII shown as "?".
std::string decodeHeaderText(std::string_view value);

}  // namespace vusk::tracking
