// The little of RFC 5322 and MIME that reading returned mail needs.
#include "tracking/received_message.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "mail/mime/base64.h"
#include "text/ascii.h"
#include "text/text_codec.h"
#include "text/utf8.h"

namespace vusk::tracking {
namespace {

// Bounds for a hostile message: nesting, parts in all, header fields per
// block. The input itself is bounded by what the watch fetches.
constexpr int kMaxDepth = 8;
// One budget for the whole message: it is passed by reference through every nesting level, and
// splitParts also stops a single multipart at this many.
constexpr std::size_t kMaxParts = 64;
// Fields past this many are dropped, but their lines are still read so the block's end is found.
constexpr std::size_t kMaxFields = 512;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (isBlank(text.front()) || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (isBlank(text.back()) || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// The next line of `text` without its end (CR LF or LF), and the rest.
std::string_view nextLine(std::string_view& text) {
  const auto end = text.find('\n');
  std::string_view line = text.substr(0, end);
  // With no LF left, npos makes the whole remainder the last line and empties `text`.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Either case of hex digit; -1 for any other character, which callers test before using the value.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string decodedBody(const HeaderBlock& header, std::string_view body) {
  // Names are matched ignoring case; an absent or other encoding, such as 7bit or binary, leaves
  // the body as it is.
  const std::string encoding = text::lowerAscii(trimmed(header.value("Content-Transfer-Encoding")));
  if (encoding == "base64") return mail::base64Decode(body);
  if (encoding == "quoted-printable") return decodeQuotedPrintable(body);
  return std::string(body);
}

// The parts of a multipart body between its boundary lines. A body cut
// short keeps the part it was in; the preamble and the epilogue go.
std::vector<std::string_view> splitParts(std::string_view body, std::string_view boundary) {
  std::vector<std::string_view> parts;
  if (boundary.empty()) return parts;
  // Example: boundary "abc" gives the delimiter "--abc" and the closing line "--abc--".
  const std::string delimiter = "--" + std::string(boundary);
  std::string_view rest = body;
  const char* partStart = nullptr;
  while (!rest.empty()) {
    const char* lineStart = rest.data();
    const std::string_view line = nextLine(rest);
    // A line that is not a delimiter stays inside the current part, which runs from partStart.
    if (line.size() < delimiter.size() || line.compare(0, delimiter.size(), delimiter) != 0) continue;
    const std::string_view after = trimmed(line.substr(delimiter.size()));
    const bool closing = after.substr(0, 2) == "--";
    if (!closing && !after.empty()) continue;  // a longer boundary that begins with ours
    // The first delimiter has no part before it, so the preamble is dropped.
    if (partStart) {
      // The line end before the delimiter belongs to it.
      std::string_view part(partStart, static_cast<std::size_t>(lineStart - partStart));
      if (!part.empty() && part.back() == '\n') part.remove_suffix(1);
      if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
      parts.push_back(part);
      // At the cap the remaining parts are dropped, even before the closing delimiter.
      if (parts.size() >= kMaxParts) return parts;
    }
    if (closing) return parts;
    partStart = rest.data();
  }
  // No closing delimiter: the open part runs to the end of the body, line end included.
  if (partStart) parts.emplace_back(partStart, static_cast<std::size_t>(body.data() + body.size() - partStart));
  return parts;
}

// A multipart at kMaxDepth or deeper is not split; its whole body is decoded as if it were a leaf.
MimeEntity readEntity(std::string_view bytes, int depth, std::size_t& partsLeft) {
  auto [header, body] = readHeaderBlock(bytes);
  MimeEntity entity;
  entity.contentType = parseContentType(header.value("Content-Type"));
  entity.header = std::move(header);
  if (entity.contentType.type == "multipart" && depth < kMaxDepth) {
    for (const auto part : splitParts(body, entity.contentType.parameter("boundary"))) {
      // partsLeft is shared, so parts read deeper down count against siblings read later.
      if (partsLeft == 0) break;
      --partsLeft;
      entity.parts.push_back(readEntity(part, depth + 1, partsLeft));
    }
    // A multipart keeps no body of its own; its text lives only in its parts.
    return entity;
  }
  entity.body = decodedBody(entity.header, body);
  return entity;
}

// Bytes in `charset` as GB18030.
std::string inCoreCharset(std::string_view bytes, std::string_view charset) {
  // Example: "GBK" lowercases to "gbk" and the bytes pass unchanged, as GBK and GB2312 are subsets
  // of GB18030.
  const std::string name = text::lowerAscii(charset);
  if (name == "gb2312" || name == "gbk" || name == "gb18030" || name == "x-gbk" || name == "cp936")
    return std::string(bytes);
  if (name == "utf-8" || name == "utf8") return text::toGb18030(text::replaceInvalidUtf8(bytes));
  // Any other charset is not converted: ASCII stays and each byte from 0x80 up becomes "?".
  std::string ascii(bytes);
  for (char& c : ascii)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  return ascii;
}

// One encoded word's text: "=?charset?B|Q?text?=", decoded; nothing when
// `word` is not one.
std::optional<std::string> decodedWord(std::string_view word) {
  if (word.size() < 8 || word.substr(0, 2) != "=?" || word.substr(word.size() - 2) != "?=") return std::nullopt;
  const std::string_view inner = word.substr(2, word.size() - 4);
  const auto first = inner.find('?');
  // The encoding must be a single letter between the first and second "?" inside the delimiters.
  if (first == std::string_view::npos || first + 2 >= inner.size() || inner[first + 2] != '?') return std::nullopt;
  std::string_view charset = inner.substr(0, first);
  charset = charset.substr(0, charset.find('*'));  // RFC 2231 language
  const char encoding = inner[first + 1];
  const std::string_view text = inner.substr(first + 3);
  std::string bytes;
  if (encoding == 'B' || encoding == 'b') {
    bytes = mail::base64Decode(text);
  } else if (encoding == 'Q' || encoding == 'q') {
    // "_" becomes a space before the =XX escapes are decoded, so "=5F" still yields an underscore.
    std::string underscoresAsBlanks(text);
    std::replace(underscoresAsBlanks.begin(), underscoresAsBlanks.end(), '_', ' ');
    bytes = decodeQuotedPrintable(underscoresAsBlanks);
  } else {
    // An unknown encoding letter leaves the whole token as raw text.
    return std::nullopt;
  }
  return inCoreCharset(bytes, charset);
}

}  // namespace

std::string_view HeaderBlock::value(std::string_view name) const {
  for (const auto& field : fields_)
    if (text::equalsIgnoringAsciiCase(field.name, name)) return field.value;
  return {};
}

std::pair<HeaderBlock, std::string_view> readHeaderBlock(std::string_view text) {
  std::vector<HeaderField> fields;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::string_view line = nextLine(rest);
    // The first empty line ends the block; `rest` then starts just after it.
    if (line.empty()) break;
    if (isBlank(line.front())) {
      // A continuation line before any field is dropped.
      if (!fields.empty()) {
        // Folding is undone with one space, whatever blanks began the line.
        fields.back().value += ' ';
        fields.back().value += trimmed(line);
      }
      continue;
    }
    const auto colon = line.find(':');
    // A line with no colon, or starting with one, is skipped rather than ending the block.
    if (colon == std::string_view::npos || colon == 0) continue;
    if (fields.size() < kMaxFields)
      fields.push_back({std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1)))});
  }
  // Trimmed again because a continuation joined to an empty value leaves a leading space.
  for (auto& field : fields) field.value = std::string(trimmed(field.value));
  return {HeaderBlock(std::move(fields)), rest};
}

std::string_view ContentType::parameter(std::string_view name) const {
  // Exact match; names are stored lower-cased, so callers must pass lower-case names.
  for (const auto& [key, value] : parameters)
    if (key == name) return value;
  return {};
}

bool ContentType::is(std::string_view wantedType, std::string_view wantedSubtype) const {
  return type == wantedType && subtype == wantedSubtype;
}

ContentType parseContentType(std::string_view value) {
  ContentType contentType;
  const auto semicolon = value.find(';');
  // Without ";" npos makes substr take the whole value.
  const std::string_view mediaType = trimmed(value.substr(0, semicolon));
  const auto slash = mediaType.find('/');
  // A media type missing its slash, type or subtype keeps the text/plain defaults.
  if (slash != std::string_view::npos && slash > 0 && slash + 1 < mediaType.size()) {
    contentType.type = text::lowerAscii(trimmed(mediaType.substr(0, slash)));
    contentType.subtype = text::lowerAscii(trimmed(mediaType.substr(slash + 1)));
  }
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon + 1);
  while (!rest.empty()) {
    const auto equals = rest.find('=');
    if (equals == std::string_view::npos) break;
    const std::string name = text::lowerAscii(trimmed(rest.substr(0, equals)));
    rest = trimmed(rest.substr(equals + 1));
    std::string parameterValue;
    if (!rest.empty() && rest.front() == '"') {
      std::size_t i = 1;
      for (; i < rest.size() && rest[i] != '"'; ++i) {
        // A backslash takes the next character as it is, so "a\"b" reads as a"b.
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        parameterValue += rest[i];
      }
      // An unclosed quote runs to the end; min keeps remove_prefix inside the view.
      rest.remove_prefix(std::min(rest.size(), i + 1));
      const auto next = rest.find(';');
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    } else {
      const auto next = rest.find(';');
      parameterValue = std::string(trimmed(rest.substr(0, next)));
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    }
    // Nameless parameters are dropped; duplicates are all kept and parameter() returns the first.
    if (!name.empty()) contentType.parameters.emplace_back(name, std::move(parameterValue));
  }
  return contentType;
}

MimeEntity readReceivedMessage(std::string_view bytes) {
  std::size_t partsLeft = kMaxParts;
  return readEntity(bytes, 0, partsLeft);
}

std::string decodeQuotedPrintable(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      bytes += text[i];
      continue;
    }
    // An escape needs both hex digits after "="; "=41" gives "A".
    if (i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else if (i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
      // A soft line break.
      ++i;
      // The "=" and its line end, LF or CR LF, produce nothing.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      // Any other "=", as in "=G1" or at the very end, is kept as written.
      bytes += '=';
    }
  }
  return bytes;
}

std::string decodeHeaderText(std::string_view value) {
  std::string decoded;
  std::string_view rest = value;
  bool lastWasEncoded = false;
  std::string pendingBlanks;
  while (!rest.empty()) {
    // Blanks wait until the next word shows whether they belong to the text.
    if (isBlank(rest.front())) {
      pendingBlanks += rest.front();
      rest.remove_prefix(1);
      continue;
    }
    auto end = rest.find_first_of(" \t");
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(word.size());
    // An encoded word may hold no blank; one that ends inside a longer
    // token is not one, and the token stays as it is.
    std::optional<std::string> text;
    if (word.substr(0, 2) == "=?") text = decodedWord(word);
    if (text) {
      // Blanks between two encoded words are not part of the text.
      if (!lastWasEncoded) decoded += pendingBlanks;
      decoded += *text;
      lastWasEncoded = true;
    } else {
      decoded += pendingBlanks;
      // Raw bytes that are not ASCII: UTF-8 where they are valid as such,
      // else taken as GB18030, as Chinese servers write them.
      const std::string utf8 = text::replaceInvalidUtf8(word);
      // Equality with the repaired copy tests validity: a valid word is converted, an invalid one
      // kept byte for byte.
      decoded += utf8 == word ? text::toGb18030(word) : std::string(word);
      lastWasEncoded = false;
    }
    // Trailing blanks at the end of the value are never added.
    pendingBlanks.clear();
  }
  return decoded;
}

}  // namespace vusk::tracking
