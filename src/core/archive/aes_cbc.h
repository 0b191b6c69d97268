#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vusk::archive {

// Deciphers whole 16-byte blocks with AES-CBC (128 or 256 bits by the
// key's length), without padding: the archives pad their own.
std::optional<std::string> aesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view cipherText);

}  // namespace vusk::archive
