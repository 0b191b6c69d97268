/*
 * Builds the OpenSSL client side of a mail connection. makeClientTlsContext sets the rules each
 * session shares: peer verification, TLS 1.2 at least, and the system store plus an optional CA
 * file. makeClientTlsSession binds one session to a socket and to the name or address the
 * certificate must match. describeTlsFailure and lastOpenSslError turn a failure into text.
 */
#include "mail/tls_context.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "mail/socket_platform.h"
#include "mail/system_trust_store.h"

namespace vusk::mail {

std::string lastOpenSslError() {
  // Takes the earliest error in this thread's OpenSSL queue and clears the rest, so a later
  // failure never reports an error left over from this one.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown TLS error";
  char text[256];
  // The text is cut to fit the buffer and always ends with a NUL.
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

SslContextPtr makeClientTlsContext(const std::string& caFile, std::string& error) {
  SslContextPtr context(SSL_CTX_new(TLS_client_method()));
  if (!context) {
    error = lastOpenSslError();
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  // SSL_write may then report a partial write, and a retry may pass a buffer at another address as
  // long as it holds the same bytes.
  SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (!addSystemTrustStore(context.get(), error)) return nullptr;
  // The CA file adds to the system store already loaded; an empty name means the system store
  // alone.
  if (!caFile.empty() && SSL_CTX_load_verify_locations(context.get(), caFile.c_str(), nullptr) != 1) {
    error = "cannot load CA file " + caFile + ": " + lastOpenSslError();
    return nullptr;
  }
  return context;
}

SslPtr makeClientTlsSession(SSL_CTX* context, net::SocketHandle socket, const std::string& host, std::string& error) {
  SslPtr ssl(SSL_new(context));
  // OpenSSL takes a socket as an int; Windows' SOCKET handles fit in one.
  if (!ssl || SSL_set_fd(ssl.get(), static_cast<int>(socket)) != 1) {
    error = lastOpenSslError();
    return nullptr;
  }
  bool named;
  // An address literal is checked against the certificate's IP entries and sent without SNI; a
  // name is sent as SNI and checked against the certificate's names.
  if (net::isIpAddressLiteral(host)) {
    named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str()) == 1;
  } else {
    named = SSL_set_tlsext_host_name(ssl.get(), host.c_str()) == 1 && SSL_set1_host(ssl.get(), host.c_str()) == 1;
  }
  if (!named) {
    error = lastOpenSslError();
    return nullptr;
  }
  return ssl;
}

std::string describeTlsFailure(const SSL* ssl) {
  if (ssl) {
    // The verify result comes first because it tells which certificate check failed, while the
    // error queue often holds only a generic handshake error.
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) return std::string("certificate: ") + X509_verify_cert_error_string(verify);
  }
  return lastOpenSslError();
}

}  // namespace vusk::mail
