#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vusk::oauth {

// How far one request may go: an identity provider's answers are a few
// hundred bytes, and nobody waits minutes for one.
struct HttpsLimits {
  std::size_t largestBody = 64 * 1024;
  std::chrono::milliseconds connectTimeout{15'000};
  std::chrono::milliseconds totalTimeout{60'000};
};

// The server's answer, whatever its status: an OAuth endpoint answers its
// errors with 400 and a JSON body that says which.
// Move-only: the body (which may hold tokens) is wiped when it goes.
struct HttpsAnswer {
  long status = 0;
  std::string body;

  HttpsAnswer() = default;
  HttpsAnswer(HttpsAnswer&& other) noexcept = default;
  HttpsAnswer& operator=(HttpsAnswer&& other) noexcept = default;
  HttpsAnswer(const HttpsAnswer&) = delete;
  HttpsAnswer& operator=(const HttpsAnswer&) = delete;
  ~HttpsAnswer();
};

// Why a request got no answer.
struct HttpsFault {
  enum class Kind {
    badAddress,       // not an https:// address
    couldNotConnect,  // the name not found, the connection refused or unreachable
    untrusted,        // the TLS handshake failed: a certificate not trusted, not for the host, or no TLS at all
    timedOut,         // the connection or the whole request took longer than allowed
    stopped,          // the stop flag was raised
    tooLarge,         // the body grew past `largestBody`
    failed,           // anything else (`detail`)
  };
  Kind kind = Kind::failed;
  std::string detail;  // libcurl's words, for the reason shown
};

using HttpsOutcome = std::variant<HttpsAnswer, HttpsFault>;

// One form field of a POST: the name and the value, escaped when sent.
using FormField = std::pair<std::string, std::string>;

// HTTPS through libcurl, with the mail connection's trust: the system's
// store plus the settings' `ca_file`, handed to each connection's OpenSSL
// context by the same code (mail/net/tls_context); the peer's chain and its
// host name checked; TLS 1.2 at least. Nothing but https: no other scheme,
// no redirect at all (a token endpoint has no reason to send one, and a
// form holding a refresh token must not follow it anywhere).
class HttpsClient {
 public:
  explicit HttpsClient(std::string caFile, HttpsLimits limits = {});

  // POSTs `fields` as application/x-www-form-urlencoded to `url`, with
  // "Accept: application/json". `stop` (may be null) raised ends the request
  // within a fraction of a second. The form's bytes are wiped when sent.
  HttpsOutcome postForm(const std::string& url, const std::vector<FormField>& fields,
                        const std::atomic<bool>* stop = nullptr) const;

 private:
  std::string caFile_;
  HttpsLimits limits_;
};

}  // namespace vusk::oauth
