#include "mail/smtp_reply.h"

#include "mail/reason_texts.h"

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

// The line the completion test looks at: the one ending at the data's last
// CR. Without any CR there is no finished line yet: a reply split by the
// network as "250 O" + "K\r\n" must not end after its first piece and leave
// the rest to be taken for the next reply.
std::optional<std::string_view> lastFinishedLine(std::string_view data) {
  const auto cr = data.rfind('\r');
  if (cr == std::string_view::npos) return std::nullopt;
  const auto lf = cr == 0 ? std::string_view::npos : data.rfind('\n', cr - 1);
  const std::size_t begin = lf == std::string_view::npos ? 0 : lf + 1;
  return data.substr(begin, cr - begin);
}

}  // namespace

void SmtpReplyAssembler::append(std::string_view bytes) {
  // The LF of the previous reply's CR LF may arrive on its own, after that
  // reply was already complete: it is not part of this one.
  if (data_.empty())
    while (!bytes.empty() && bytes.front() == '\n') bytes.remove_prefix(1);
  if (data_.size() + bytes.size() > kMaxReplyBytes) bytes = bytes.substr(0, kMaxReplyBytes - data_.size());
  data_.append(bytes);
  if (code_) return;
  const auto line = lastFinishedLine(data_);
  if (line && line->size() >= 4 && (*line)[3] == ' ') code_ = replyCodeOf(*line);
}

SmtpReply SmtpReplyAssembler::finish(std::string_view failure, int expectedCode) const {
  SmtpReply reply;
  reply.reason = std::string(failure);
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
  if (code_ && *code_ != expectedCode && reply.reason.empty())
    reply.reason = std::string(reasons::kServerReturnedFailure);
  return reply;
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
