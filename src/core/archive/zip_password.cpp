#include "archive/zip_password.h"

#include <openssl/evp.h>

#include <array>
#include <vector>

namespace vusk::archive {
namespace {

std::uint32_t crc32Table(std::uint32_t index) {
  std::uint32_t value = index;
  for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
  return value;
}

const std::array<std::uint32_t, 256>& crcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> built{};
    for (std::uint32_t i = 0; i < 256; ++i) built[i] = crc32Table(i);
    return built;
  }();
  return table;
}

// The cipher's three keys, as APPNOTE 6.1 describes them.
class ZipCryptoKeys {
 public:
  explicit ZipCryptoKeys(std::string_view password) {
    for (const char c : password) update(static_cast<std::uint8_t>(c));
  }
  std::uint8_t decrypt(std::uint8_t c) {
    // In 32 bits: the 16-bit product overflows an int.
    const std::uint32_t t = (keys_[2] | 2u) & 0xFFFFu;
    const auto plain = static_cast<std::uint8_t>(c ^ static_cast<std::uint8_t>((t * (t ^ 1u)) >> 8));
    update(plain);
    return plain;
  }

 private:
  static std::uint32_t crc(std::uint32_t value, std::uint8_t byte) {
    return crcTable()[(value ^ byte) & 0xFF] ^ (value >> 8);
  }
  void update(std::uint8_t byte) {
    keys_[0] = crc(keys_[0], byte);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = crc(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
  }
  std::array<std::uint32_t, 3> keys_{0x12345678u, 0x23456789u, 0x34567890u};
};

}  // namespace

bool zipCryptoHeaderMatches(std::string_view password, std::string_view header, std::uint8_t checkByte) {
  if (header.size() != 12) return false;
  ZipCryptoKeys keys(password);
  std::uint8_t last = 0;
  for (const char c : header) last = keys.decrypt(static_cast<std::uint8_t>(c));
  return last == checkByte;
}

bool zipAesVerifierMatches(std::string_view password, std::string_view salt, std::string_view verifier,
                           int strength) {
  if (strength < 1 || strength > 3 || salt.size() != zipAesSaltBytes(strength) || verifier.size() != 2) return false;
  const std::size_t keyBytes = 8u + 8u * static_cast<unsigned>(strength);
  std::vector<unsigned char> derived(2 * keyBytes + 2);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), 1000,
                        EVP_sha1(), static_cast<int>(derived.size()), derived.data()) != 1)
    return false;
  return derived[2 * keyBytes] == static_cast<unsigned char>(verifier[0]) &&
         derived[2 * keyBytes + 1] == static_cast<unsigned char>(verifier[1]);
}

}  // namespace vusk::archive
