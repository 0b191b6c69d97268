#include "mail/smtp_reply.h"

namespace vusk::mail {
namespace {

bool isControlOrBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The value of the digits that open the line's first three bytes; a line
// that does not open with a digit gives 0. A sign is not read: "-1" must not
// pass for the "no reply" marker.
int replyCodeOf(std::string_view line) {
  int value = 0;
  for (std::size_t i = 0; i < 3 && i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
    value = value * 10 + (line[i] - '0');
  return value;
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
  // Each line finished by the new bytes, in order: a line runs from the LF
  // before its CR (so LF-only lines before it belong to it, and a reply of
  // LF-only lines never completes). Without any CR there is no finished
  // line yet: a reply split by the network as "250 O" + "K\r\n" must not
  // end after its first piece.
  for (auto cr = data_.find('\r', arrived); cr != std::string::npos; cr = data_.find('\r', cr + 1)) {
    const auto lf = cr == 0 ? std::string::npos : data_.rfind('\n', cr - 1);
    const std::size_t begin = lf == std::string::npos ? 0 : lf + 1;
    const std::string_view line = std::string_view(data_).substr(begin, cr - begin);
    if (line.size() < 4 || line[3] != ' ') continue;
    code_ = replyCodeOf(line);
    std::size_t end = cr + 1;
    if (end < data_.size() && data_[end] == '\n') ++end;
    following_ = data_.substr(end);
    data_.resize(end);
    return;
  }
}

SmtpReply SmtpReplyAssembler::finish(SmtpOutcome::Kind failure) const {
  SmtpReply reply;
  reply.failure = failure;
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
    if (!data_.empty()) reply.reason = data_;
  } else {
    reply.reason = reply.keywords.back();
    if (!reply.values.back().empty()) reply.reason += " " + reply.values.back();
  }
  // Reasons are shown as text: a NUL ends them.
  if (const auto nul = reply.reason.find('\0'); nul != std::string::npos) reply.reason.resize(nul);
  return reply;
}

SmtpOutcome SmtpReply::refusal() const {
  if (!complete()) {
    // Bytes that never made a reply are all there is to show; a wait that
    // got nothing at all is worded by how it ended.
    if (reason.empty()) return SmtpOutcome::of(failure);
    return {.kind = SmtpOutcome::Kind::replyUnreadable, .text = reason};
  }
  return {.kind = SmtpOutcome::Kind::serverRefused, .replyCode = code, .text = reason};
}

std::optional<std::string> findReplyKeyword(const SmtpReply& reply, std::string_view word) {
  for (std::size_t i = 0; i < reply.keywords.size(); ++i)
    if (equalsIgnoringCase(reply.keywords[i], word)) return reply.values[i];
  return std::nullopt;
}

bool hasToken(std::string_view list, std::string_view word) {
  std::size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && isControlOrBlank(list[pos])) ++pos;
    std::size_t end = pos;
    while (end < list.size() && !isControlOrBlank(list[end])) ++end;
    if (end > pos && equalsIgnoringCase(list.substr(pos, end - pos), word)) return true;
    pos = end;
  }
  return false;
}

}  // namespace vusk::mail
