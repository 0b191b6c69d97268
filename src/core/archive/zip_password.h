#pragma once

#include <cstdint>
#include <string_view>

namespace vusk::archive {

// The traditional PKWARE cipher's header (the 12 bytes before an entry's
// data) deciphered with `password`: its last byte must be `checkByte` (the
// CRC's high byte, or the DOS time's high byte when the entry has a data
// descriptor). A wrong password passes by chance one time in 256.
bool zipCryptoHeaderMatches(std::string_view password, std::string_view header, std::uint8_t checkByte);

// WinZip AES: the 2-byte password verifier that follows the salt, derived
// with PBKDF2-HMAC-SHA1 (1000 rounds) after the two keys of `strength`
// (1, 2, 3: 16, 24, 32 bytes each). A wrong password passes by chance one
// time in 65536.
bool zipAesVerifierMatches(std::string_view password, std::string_view salt, std::string_view verifier,
                           int strength);

// The salt's length for an AES strength.
inline std::size_t zipAesSaltBytes(int strength) { return 4u + 4u * static_cast<unsigned>(strength); }

}  // namespace vusk::archive
