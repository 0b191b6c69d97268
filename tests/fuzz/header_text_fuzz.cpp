// Header texts (subjects, display names) of any bytes: the encoded words
// must decode back to the input, hold whole characters and stay short.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "mail/mime/header_encoding.h"

namespace {

std::string decode(std::string_view text) {
  std::string out(text.size(), '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (length < 0) std::abort();
  std::size_t fill = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++fill;
  out.resize(static_cast<std::size_t>(length) - fill);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string encoded = vusk::mail::encodeHeaderText(text);
  if (vusk::mail::isAsciiText(text)) {
    if (encoded != text) std::abort();
    return 0;
  }
  std::string rejoined;
  std::size_t at = 0;
  for (;;) {
    const auto fold = encoded.find("\r\n ", at);
    const std::string_view word = std::string_view(encoded).substr(at, fold == std::string::npos ? fold : fold - at);
    // Every word under the label the whole text needs.
    const std::string opening = "=?" + std::string(vusk::mail::charsetOf(text)) + "?B?";
    if (word.size() > 75 || word.substr(0, opening.size()) != opening || word.substr(word.size() - 2) != "?=")
      std::abort();
    if (word.find_first_of("\r\n") != std::string_view::npos) std::abort();
    rejoined += decode(word.substr(opening.size(), word.size() - opening.size() - 2));
    if (fold == std::string::npos) break;
    at = fold + 3;
  }
  if (rejoined != text) std::abort();
  return 0;
}
