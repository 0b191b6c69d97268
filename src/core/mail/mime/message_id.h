#pragma once

#include <string>
#include <string_view>

namespace vusk::mail {

// A new Message-ID for a mail from `senderAddress`, without its angle
// brackets: 128 random bits in hex, "@", and the sender's domain (or
// "localhost" when the address has none). Nothing of the mail, the file or
// the user goes into it, and no two are alike.
std::string newMessageId(std::string_view senderAddress);

// Sets up the random generator behind newMessageId (OpenSSL reads its
// configuration and seeds its generator the first time), so that a
// connection made at start-up pays for it then, not in the middle of the
// first send, where it would run beside the file's read.
void prepareMessageIds();

}  // namespace vusk::mail
