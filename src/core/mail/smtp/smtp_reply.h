#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/smtp_outcome.h"

namespace vusk::mail {

// One server reply as the reader leaves it.
struct SmtpReply {
  int code = -1;  // -1: no complete reply was obtained
  std::vector<std::string> keywords;  // first word of each parsed line
  std::vector<std::string> values;    // the rest of the same lines
  // The last line's text; without a complete reply, the bytes that came,
  // or else `failure`'s fixed text.
  std::string reason;
  // Without a complete reply: how the wait ended.
  SmtpOutcome::Kind failure = SmtpOutcome::Kind::replyTimedOut;

  bool complete() const { return code != -1; }
  // The classes of RFC 5321 (4.2.1), by the code's first digit.
  bool isPositiveCompletion() const { return code >= 200 && code <= 299; }
  bool isPositiveIntermediate() const { return code >= 300 && code <= 399; }
  bool isTransientNegative() const { return code >= 400 && code <= 499; }
  bool isPermanentNegative() const { return code >= 500 && code <= 599; }

  // The outcome of the step this reply did not accept: the server's
  // refusal, or the reason no reply came.
  SmtpOutcome refusal() const;
};

// Collects the bytes of one reply as they arrive, in any pieces.
//
// The reply is complete at the first line ended by CR LF that has a blank
// as its fourth byte ("250 OK\r\n") or is the code alone ("250\r\n");
// continuation lines ("250-...") keep it open. A server that ends lines
// with LF alone never completes a reply. A reply holding a NUL is no reply.
// Bytes after the reply's last line (the next reply, already arrived) are
// not part of it: they are kept aside for the next reply.
class SmtpReplyAssembler {
 public:
  // Beyond this many bytes without a complete reply the wait gives up, so a
  // peer sending endless bytes without a line end cannot grow memory.
  static constexpr std::size_t kMaxReplyBytes = 64 * 1024;

  // Appends received bytes (only up to kMaxReplyBytes in all); once the
  // reply is complete, what follows goes aside (as much again at most).
  void append(std::string_view bytes);
  bool complete() const { return code_.has_value(); }
  bool full() const { return data_.size() >= kMaxReplyBytes; }
  bool empty() const { return data_.empty(); }
  const std::string& data() const { return data_; }
  // The bytes that came after the complete reply.
  std::string takeFollowing() { return std::move(following_); }

  // The reply for an ended wait; `failure` says how a wait that got no
  // complete reply ended (time-out, network error).
  SmtpReply finish(SmtpOutcome::Kind failure = SmtpOutcome::Kind::replyTimedOut) const;

 private:
  std::string data_;
  std::string following_;
  std::optional<int> code_;
};

// The value of the first line whose keyword equals `word`, ignoring letter
// case; nothing when no line has that keyword.
std::optional<std::string> findReplyKeyword(const SmtpReply& reply, std::string_view word);

// True when `list`, split at runs of bytes 0x20 and below, holds `word`,
// ignoring letter case.
bool hasToken(std::string_view list, std::string_view word);

}  // namespace vusk::mail
