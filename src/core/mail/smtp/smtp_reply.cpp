#include "mail/smtp/smtp_reply.h"

#include "text/ascii.h"

#include <algorithm>

namespace vusk::mail {
namespace {

bool isControlOrBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// The value of the digits that open the line's first three bytes; a line
// that does not open with a digit gives 0. A sign is not read: "-1" must not
// pass for the "no reply" marker.
int replyCodeOf(std::string_view line) {
  int value = 0;
  for (std::size_t i = 0; i < 3 && i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
    value = value * 10 + (line[i] - '0');
  return value;
}

// The last line of a reply has a blank as its fourth byte ("250 OK"), or
// is the code alone ("250"); continuation lines have "-" there.
bool isLastLine(std::string_view line) {
  if (line.size() >= 4) return line[3] == ' ';
  return line.size() == 3 && std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void SmtpReplyAssembler::append(std::string_view bytes) {
  if (code_) {
    const std::size_t room = kMaxReplyBytes - std::min(kMaxReplyBytes, following_.size());
    following_.append(bytes.substr(0, room));
    return;
  }
  // The LF of the previous reply's CR LF may arrive on its own, after that
  // reply was already complete: it is not part of this one.
  if (data_.empty())
    while (!bytes.empty() && bytes.front() == '\n') bytes.remove_prefix(1);
  if (data_.size() + bytes.size() > kMaxReplyBytes) bytes = bytes.substr(0, kMaxReplyBytes - data_.size());
  const std::size_t arrived = data_.size();
  data_.append(bytes);
  // Each line finished by the new bytes, in order. A line ends at CR LF
  // (RFC 5321, 2.3.8), so a reply split by the network as "250 O" +
  // "K\r\n", or between its CR and its LF, never ends early, and no byte of
  // it is left to be read as something else (after STARTTLS, as the start
  // of the TLS handshake). A line runs from the LF before its CR LF: LF-only
  // lines before it belong to it, and a reply of LF-only lines never ends.
  const std::size_t from = arrived == 0 ? 0 : arrived - 1;  // a CR may have come before its LF
  for (auto lf = data_.find('\n', from); lf != std::string::npos; lf = data_.find('\n', lf + 1)) {
    if (lf == 0 || data_[lf - 1] != '\r') continue;
    const std::size_t cr = lf - 1;
    const auto before = cr == 0 ? std::string::npos : data_.rfind('\n', cr - 1);
    const std::size_t begin = before == std::string::npos ? 0 : before + 1;
    const std::string_view line = std::string_view(data_).substr(begin, cr - begin);
    if (!isLastLine(line)) continue;
    code_ = replyCodeOf(line);
    following_ = data_.substr(lf + 1);
    data_.resize(lf + 1);
    return;
  }
}

SmtpReply SmtpReplyAssembler::finish(SmtpOutcome::Kind failure) const {
  SmtpReply reply;
  reply.failure = failure;
  // A NUL has no place in a reply: whatever its code says, it is no answer
  // that can be trusted.
  if (code_ && data_.find('\0') != std::string::npos) {
    reply.failure = SmtpOutcome::Kind::replyUnreadable;
    reply.reason = data_;
    reply.reason.resize(data_.find('\0'));
    return reply;
  }
  if (code_) {
    reply.code = *code_;
    // Parse every CR-terminated line; text after the last CR is not a line.
    std::string_view rest = data_;
    for (auto cr = rest.find('\r'); cr != std::string_view::npos; cr = rest.find('\r')) {
      std::string_view line = rest.substr(0, cr);
      rest.remove_prefix(cr + 1);
      if (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
      if (line.size() <= 4) continue;
      line.remove_prefix(4);
      while (!line.empty() && isControlOrBlank(line.back())) line.remove_suffix(1);
      while (!line.empty() && line.front() != '\0' && isControlOrBlank(line.front())) line.remove_prefix(1);
      if (line.empty()) continue;
      const auto space = line.find(' ');
      if (space == std::string_view::npos) {
        reply.keywords.emplace_back(line);
        reply.values.emplace_back();
        continue;
      }
      std::string_view keyword = line.substr(0, space);
      while (!keyword.empty() && isControlOrBlank(keyword.back())) keyword.remove_suffix(1);
      std::string_view value = line.substr(space + 1);
      while (!value.empty() && isControlOrBlank(value.front())) value.remove_prefix(1);
      reply.keywords.emplace_back(keyword);
      reply.values.emplace_back(value);
    }
  }
  if (reply.keywords.empty()) {
    // A reply with a code and no words has no text; bytes that made no
    // reply are kept as they came.
    if (!code_) reply.reason = data_;
  } else {
    reply.reason = reply.keywords.back();
    if (!reply.values.back().empty()) reply.reason += " " + reply.values.back();
  }
  // Reasons are shown as text: a NUL ends them.
  if (const auto nul = reply.reason.find('\0'); nul != std::string::npos) reply.reason.resize(nul);
  // Bytes came, but no reply: that, not the wait's own end, is the fault.
  if (!code_ && !data_.empty()) reply.failure = SmtpOutcome::Kind::replyUnreadable;
  return reply;
}

SmtpOutcome SmtpReply::refusal() const {
  if (!complete()) {
    if (failure != SmtpOutcome::Kind::replyUnreadable) return SmtpOutcome::of(failure);
    return {.kind = SmtpOutcome::Kind::replyUnreadable, .text = reason};
  }
  return {.kind = SmtpOutcome::Kind::serverRefused, .replyCode = code, .text = reason};
}

std::optional<std::string> findReplyKeyword(const SmtpReply& reply, std::string_view word) {
  for (std::size_t i = 0; i < reply.keywords.size(); ++i)
    if (text::equalsIgnoringAsciiCase(reply.keywords[i], word)) return reply.values[i];
  return std::nullopt;
}

bool hasToken(std::string_view list, std::string_view word) {
  std::size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && isControlOrBlank(list[pos])) ++pos;
    std::size_t end = pos;
    while (end < list.size() && !isControlOrBlank(list[end])) ++end;
    if (end > pos && text::equalsIgnoringAsciiCase(list.substr(pos, end - pos), word)) return true;
    pos = end;
  }
  return false;
}

}  // namespace vusk::mail
