#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/ssl.h>

#include "mail/net/socket_platform.h"

namespace vusk::mail {

struct SslContextDeleter {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslContextPtr = std::unique_ptr<SSL_CTX, SslContextDeleter>;
using SslPtr = std::unique_ptr<SSL, SslDeleter>;

// A client context that verifies the server's chain against the system's
// trust store, plus the PEM certificates of `caFile` when given; TLS 1.2 at
// least. A CA file that is missing, not a regular file (a pipe would block),
// larger than 16 MiB, changed while read or without a certificate fails.
SslContextPtr makeClientTlsContext(const std::string& caFile, std::string& error);

// Gives `context` the authorities every TLS client of the program trusts:
// the system's store, plus the PEM certificates of `caFile` when given (the
// same file rules as above). Also what the HTTPS client hands its
// connections, so that it trusts exactly what the mail connection does.
bool addTrustedAuthorities(SSL_CTX* context, const std::string& caFile, std::string& error);

// A session on `socket` that checks the certificate names `host` (a DNS name or
// an IP address) and sends it as SNI when it is a name.
SslPtr makeClientTlsSession(SSL_CTX* context, net::SocketHandle socket, const std::string& host,
                            std::string& error);

// The reason for the last failure on `ssl`, for the log and the detail text.
std::string describeTlsFailure(const SSL* ssl);

// Adds the certificates and revocation lists of the PEM text `pem` to
// `store`: the count of certificates added, or nothing with `error` set
// when the text cannot be read or the store refuses one.
std::optional<int> addPemToStore(X509_STORE* store, std::string_view pem, std::string& error);

// The oldest error OpenSSL has queued on this thread, as text; clears the
// queue.
std::string lastOpenSslError();

}  // namespace vusk::mail
