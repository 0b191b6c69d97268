#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vusk::mail {

// One server reply as the reader leaves it.
struct SmtpReply {
  int code = -1;  // -1: no complete reply was obtained
  std::vector<std::string> keywords;  // first word of each parsed line
  std::vector<std::string> values;    // the rest of the same lines
  std::string reason;                 // the last line's text, or why it failed
};

// Collects the bytes of one reply as they arrive, in any pieces.
//
// The reply is complete when the data's last CR-terminated line has a space
// as its fourth byte ("250 OK\r"); continuation lines ("250-...") keep it
// open. A server that ends lines with LF alone never completes a reply.
class SmtpReplyAssembler {
 public:
  // Beyond this many bytes without a complete reply the wait gives up, so a
  // peer sending endless bytes without a line end cannot grow memory.
  static constexpr std::size_t kMaxReplyBytes = 64 * 1024;

  // Appends received bytes (only up to kMaxReplyBytes in all).
  void append(std::string_view bytes);
  bool complete() const { return code_.has_value(); }
  bool full() const { return data_.size() >= kMaxReplyBytes; }
  bool empty() const { return data_.empty(); }
  const std::string& data() const { return data_; }

  // The reply for an ended wait. `failure` is the reason recorded when the
  // wait ended without a complete reply (time-out, network error); a reply
  // with another code than `expectedCode` and no text at all gets a fixed one.
  SmtpReply finish(std::string_view failure, int expectedCode) const;

 private:
  std::string data_;
  std::optional<int> code_;
};

// The value of the first line whose keyword equals `word`, ignoring letter
// case; nothing when no line has that keyword.
std::optional<std::string> findReplyKeyword(const SmtpReply& reply, std::string_view word);

// True when `list`, split at runs of bytes 0x20 and below, holds `word`,
// ignoring letter case.
bool hasToken(std::string_view list, std::string_view word);

}  // namespace vusk::mail
