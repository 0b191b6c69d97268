#include "mail/mime/message_id.h"

#include <openssl/rand.h>

#include <array>
#include <random>

namespace vusk::mail {

std::string newMessageId(std::string_view senderAddress) {
  std::array<unsigned char, 16> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    // OpenSSL's generator is seeded by the system; should it ever fail, the
    // system's own source still makes the identifier unique.
    std::random_device device;
    for (auto& byte : random) byte = static_cast<unsigned char>(device());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (const unsigned char byte : random) {
    id += kHex[byte >> 4];
    id += kHex[byte & 0xf];
  }
  const auto at = senderAddress.rfind('@');
  const std::string_view domain = at == std::string_view::npos ? std::string_view() : senderAddress.substr(at + 1);
  return id + "@" + std::string(domain.empty() ? "localhost" : domain);
}

void prepareMessageIds() {
  // Nothing to do with the answer: should the generator not be ready, the
  // first identifier falls back as above.
  RAND_status();
}

}  // namespace vusk::mail
