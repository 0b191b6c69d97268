// Server replies as they may arrive: the input's first byte chooses how the
// rest is cut into pieces, the rest is what the server sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mail/smtp/smtp_reply.h"
#include "wording/describe.h"

using vusk::mail::SmtpReplyAssembler;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t pieceSize = data[0] % 16 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  SmtpReplyAssembler assembler;
  while (!bytes.empty() && !assembler.complete() && !assembler.full()) {
    assembler.append(bytes.substr(0, pieceSize));
    bytes.remove_prefix(std::min(pieceSize, bytes.size()));
  }
  const auto reply = assembler.finish();
  const auto following = assembler.takeFollowing();
  // What the reader promises whatever the bytes were.
  if (assembler.data().size() > SmtpReplyAssembler::kMaxReplyBytes) std::abort();
  if (following.size() > SmtpReplyAssembler::kMaxReplyBytes) std::abort();
  if (!assembler.complete() && !following.empty()) std::abort();
  // A code only for a complete reply, from 0 to 999; a complete reply
  // without one is a reply holding a NUL, which is unreadable.
  if (reply.code != -1 && (!assembler.complete() || reply.code < 0 || reply.code > 999)) std::abort();
  if (assembler.complete() && reply.code == -1 && reply.failure != vusk::mail::SmtpOutcome::Kind::replyUnreadable)
    std::abort();
  if (reply.keywords.size() != reply.values.size()) std::abort();
  if (reply.reason.find('\0') != std::string::npos) std::abort();
  // A step the reply does not accept is a failure with words to show.
  const auto refusal = reply.refusal();
  if (refusal.succeeded() || vusk::wording::describe(refusal).empty()) std::abort();
  return 0;
}
