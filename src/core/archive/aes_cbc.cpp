#include "archive/aes_cbc.h"

#include <openssl/evp.h>

#include <memory>

namespace vusk::archive {
namespace {

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

}  // namespace

std::optional<std::string> aesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view cipherText) {
  const EVP_CIPHER* kind = key.size() == 16 ? EVP_aes_128_cbc() : key.size() == 32 ? EVP_aes_256_cbc() : nullptr;
  if (!kind || iv.size() != 16 || cipherText.size() % 16 != 0) return std::nullopt;
  const std::unique_ptr<EVP_CIPHER_CTX, CipherFree> cipher(EVP_CIPHER_CTX_new());
  if (!cipher || EVP_DecryptInit_ex(cipher.get(), kind, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                    reinterpret_cast<const unsigned char*>(iv.data())) != 1)
    return std::nullopt;
  EVP_CIPHER_CTX_set_padding(cipher.get(), 0);
  std::string plain(cipherText.size(), '\0');
  int length = 0;
  if (!cipherText.empty() &&
      EVP_DecryptUpdate(cipher.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                        reinterpret_cast<const unsigned char*>(cipherText.data()),
                        static_cast<int>(cipherText.size())) != 1)
    return std::nullopt;
  return plain;
}

}  // namespace vusk::archive
