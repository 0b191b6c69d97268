#include "mail/imap/imap_response.h"

#include <algorithm>
#include <cstdint>

namespace vusk::mail::imap {
namespace {

// The bytes a tag may hold: an astring's (RFC 3501, 9) without "+", which
// would make it a continuation. 8-bit and control bytes are no part of one.
bool isTagByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte >= 0x7f) return false;
  return std::string_view("(){%*\"\\+").find(c) == std::string_view::npos;
}

// The size a line's closing "{n}" announces, and where its "{" stands; an
// announcement too long to be a size is returned as the largest size, for
// the limit to refuse.
struct Announcement {
  std::size_t at = 0;
  std::uint64_t size = 0;
};

bool literalAnnounced(std::string_view line, Announcement& found) {
  if (line.size() < 3 || line.back() != '}') return false;
  const std::size_t open = line.rfind('{');
  if (open == std::string_view::npos || open + 2 >= line.size()) return false;
  const std::string_view digits = line.substr(open + 1, line.size() - open - 2);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  found.at = open;
  if (digits.size() > 12) {
    found.size = UINT64_MAX;
    return true;
  }
  found.size = 0;
  for (const char c : digits) found.size = found.size * 10 + static_cast<std::uint64_t>(c - '0');
  return true;
}

}  // namespace

void ImapResponseReader::setLiteralLimit(std::size_t bytes) { literalLimit_ = std::min(bytes, kMaxLiteralBytes); }

void ImapResponseReader::append(std::string_view bytes) {
  if (!fault_.empty()) return;
  if (position_ == pending_.size()) {
    pending_.clear();
    position_ = 0;
  }
  pending_.append(bytes);
}

bool ImapResponseReader::midResponse() const { return !text_.empty() || !literals_.empty(); }

void ImapResponseReader::clear() {
  pending_.clear();
  position_ = 0;
  text_.clear();
  literals_.clear();
  literalLeft_ = 0;
  literalBytes_ = 0;
  lineStart_ = 0;
}

ImapResponseReader::Status ImapResponseReader::fail(std::string why) {
  fault_ = std::move(why);
  clear();
  return Status::fault;
}

ImapResponseReader::Status ImapResponseReader::take(ImapResponse& response) {
  if (!fault_.empty()) return Status::fault;
  while (position_ < pending_.size()) {
    const std::string_view rest = std::string_view(pending_).substr(position_);
    if (literalLeft_ > 0) {
      const std::size_t count = std::min(literalLeft_, rest.size());
      literals_.back().bytes.append(rest.substr(0, count));
      position_ += count;
      literalLeft_ -= count;
      continue;
    }
    const std::size_t lf = rest.find('\n');
    const std::string_view piece = rest.substr(0, lf);
    if (text_.size() + piece.size() > kMaxLineBytes)
      return fail("a response line longer than " + std::to_string(kMaxLineBytes) + " bytes");
    if (piece.find('\0') != std::string_view::npos) return fail("a NUL byte in a response");
    text_.append(piece);
    if (lf == std::string_view::npos) {
      position_ = pending_.size();
      break;
    }
    position_ += lf + 1;
    if (text_.empty() || text_.back() != '\r') return fail("a line ended by LF alone: \"" + excerpt(text_) + "\"");
    text_.pop_back();
    const Status status = finishLine(response);
    if (status != Status::needMore) return status;
  }
  // Everything received is cut: the buffer starts afresh with the next read.
  pending_.clear();
  position_ = 0;
  return Status::needMore;
}

// A line has come whole (its CR LF taken off): it announces a literal, or
// it ends the response.
ImapResponseReader::Status ImapResponseReader::finishLine(ImapResponse& response) {
  // The part after the last literal is this line's own.
  const std::size_t lineStart = lineStart_;
  if (std::string_view(text_).substr(lineStart).find('\r') != std::string_view::npos)
    return fail("a CR byte inside a response line: \"" + excerpt(text_) + "\"");
  Announcement literal;
  if (literalAnnounced(std::string_view(text_).substr(lineStart), literal)) {
    literal.at += lineStart;
    // "~{n}" (a binary literal) is cut the same way.
    if (literal.at > 0 && text_[literal.at - 1] == '~') --literal.at;
    if (literal.size > literalLimit_)
      return fail("a literal of " + std::to_string(literal.size) + " bytes where at most " +
                  std::to_string(literalLimit_) + " were expected");
    if (literalBytes_ + literal.size > kMaxLiteralBytes)
      return fail("literals of more than " + std::to_string(kMaxLiteralBytes) + " bytes in one response");
    literalBytes_ += static_cast<std::size_t>(literal.size);
    literalLeft_ = static_cast<std::size_t>(literal.size);
    literals_.push_back({literal.at, {}});
    lineStart_ = text_.size();
    literals_.back().bytes.reserve(literalLeft_);
    return Status::needMore;
  }

  // The response is whole: its kind from how it begins.
  std::size_t prefix = 0;
  response = ImapResponse{};
  if (text_.starts_with("* ")) {
    response.kind = ImapResponse::Kind::untagged;
    prefix = 2;
  } else if (text_.starts_with("+")) {
    response.kind = ImapResponse::Kind::continuation;
    prefix = text_.starts_with("+ ") ? 2 : 1;
  } else {
    const std::size_t blank = text_.find(' ');
    const std::string_view tag = std::string_view(text_).substr(0, blank);
    if (blank == std::string::npos || tag.empty() || !std::all_of(tag.begin(), tag.end(), isTagByte) ||
        (!literals_.empty() && literals_.front().at <= blank))
      return fail("bytes that are not a response: \"" + excerpt(text_) + "\"");
    response.kind = ImapResponse::Kind::tagged;
    response.tag = std::string(tag);
    prefix = blank + 1;
  }
  if (!literals_.empty() && literals_.front().at < prefix)
    return fail("bytes that are not a response: \"" + excerpt(text_) + "\"");
  response.text = text_.substr(prefix);
  response.literals = std::move(literals_);
  for (auto& each : response.literals) each.at -= prefix;
  text_.clear();
  literals_.clear();
  literalBytes_ = 0;
  lineStart_ = 0;
  return Status::complete;
}

std::string excerpt(std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) return std::string(bytes);
  return std::string(bytes.substr(0, limit)) + "...";
}

}  // namespace vusk::mail::imap
