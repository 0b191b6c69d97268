/*
 * Keeps secrets out of memory and out of shown text: wipe zeroes a string before clearing it,
 * secretForms lists each wire form of a secret so that redacted can mask every one, and
 * fetchSecretInto puts a freshly fetched secret in place, wiping the old value and the fetched
 * copy.
 */
#include "mail/smtp/secret_text.h"

#include <variant>

#include "mail/mime/base64.h"
#include "mail/sasl/auth_mechanism.h"

namespace vusk::mail {

void wipe(std::string& secret) {
  // Written through volatile so the zeroing stores are not dropped as dead writes before clear().
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
}

std::string redacted(std::string text, const std::vector<std::string>& secrets) {
  constexpr std::size_t kShortest = 4;
  for (const auto& secret : secrets) {
    if (secret.size() < kShortest) continue;
    // Searching resumes past the eight-byte mask just written: in "pw=abcd abcd", the hit at 3
    // becomes "********", and the next search from 11 finds 12.
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 8))
      text.replace(at, secret.size(), "********");
  }
  return text;
}

std::vector<std::string> secretForms(std::string_view loginName, std::string_view secret, std::string_view host,
                                     int port) {
  if (secret.empty()) return {};
  std::string plain(1, '\0');
  plain += loginName;
  plain += '\0';
  plain += secret;
  std::vector<std::string> responses{std::move(plain),
                                     oauthInitialResponse(AuthMechanism::xoauth2, loginName, secret, host, port),
                                     oauthInitialResponse(AuthMechanism::oauthbearer, loginName, secret, host, port)};
  std::vector<std::string> forms{std::string(secret), base64Encode(secret, false)};
  for (std::string& response : responses) {
    forms.push_back(base64Encode(response, false));
    // Only the plain response is wiped; its base64 stays in `forms`.
    wipe(response);
  }
  return forms;
}

std::optional<SecretFault> fetchSecretInto(const LogInMethod& method, const std::atomic<bool>& stop,
                                           std::string& secret) {
  if (!method.secretSource) return std::nullopt;
  auto fetched = method.secretSource->fetch(stop);
  // A fault leaves `secret` as it was.
  if (auto* fault = std::get_if<SecretFault>(&fetched)) return *fault;
  wipe(secret);
  secret = std::move(std::get<std::string>(fetched));
  wipe(std::get<std::string>(fetched));
  return std::nullopt;
}

}  // namespace vusk::mail
