/*
 * Builds the TLS client side the mail and HTTPS code share. makeClientTlsContext sets the protocol
 * floor and peer checking, then addTrustedAuthorities fills the trust store: the system store
 * first, then an optional CA file read by the checked reader and parsed by addPemToStore.
 * makeClientTlsSession binds one socket and the host to check. Failures come back as null or false
 * with `error` filled, mostly from lastOpenSslError, which drains this thread's OpenSSL error
 * queue.
 */
#include "mail/net/tls_context.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "mail/net/socket_platform.h"
#include "mail/net/system_trust_store.h"
#include "platform/checked_file.h"
#include "platform/native_path.h"

namespace vusk::mail {
namespace {

// A CA file holds a few certificates; a whole system bundle is under 1 MB.
constexpr std::uint64_t kLargestCaFile = 16 * 1024 * 1024;

// Each text matches its FileProblem; "16 MiB" is kLargestCaFile (16 * 1024 * 1024 bytes). The line
// after the switch answers any value the cases do not list.
std::string_view describe(platform::FileProblem problem) {
  switch (problem) {
    case platform::FileProblem::missing:
      return "no such file";
    case platform::FileProblem::unreadable:
      return "cannot be read";
    case platform::FileProblem::notRegularFile:
      return "not a regular file";
    case platform::FileProblem::tooLarge:
      return "larger than 16 MiB";
    case platform::FileProblem::changedWhileRead:
      return "changed while it was read";
  }
  return "cannot be read";
}

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509InfoStackDeleter {
  void operator()(STACK_OF(X509_INFO) * infos) const { sk_X509_INFO_pop_free(infos, X509_INFO_free); }
};

// Adds the certificates (and revocation lists) of the PEM file at `caFile`
// to the context's trust store. The file is read by the checked reader, so
// a pipe or device named as CA file fails at once instead of blocking the
// handshake, and OpenSSL only ever sees the bytes.
bool addCaFile(SSL_CTX* context, const std::string& caFile, std::string& error) {
  // Every failure starts with the file's name, e.g. "cannot load CA file /etc/x.pem: no such
  // file".
  const std::string prefix = "cannot load CA file " + caFile + ": ";
  const auto file = platform::readCheckedFile(platform::pathFromUtf8(caFile), kLargestCaFile);
  if (file.problem) {
    error = prefix + std::string(describe(*file.problem));
    return false;
  }
  const auto certificates = addPemToStore(SSL_CTX_get_cert_store(context), file.bytes.view(), error);
  if (!certificates) {
    // addPemToStore has already written OpenSSL's own text into `error`; only the file's prefix
    // goes in front.
    error = prefix + error;
    return false;
  }
  // A text with no certificate block counts 0 and is refused, even though any revocation lists in
  // it were already added to the store.
  if (*certificates == 0) {
    error = prefix + "no PEM certificate in it";
    return false;
  }
  return true;
}

}  // namespace

std::optional<int> addPemToStore(X509_STORE* store, std::string_view pem, std::string& error) {
  // The memory BIO reads the view's bytes in place, so `pem` must outlive it; the callers' files
  // are at most 16 MiB, which fits the int size.
  const std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) {
    error = lastOpenSslError();
    return std::nullopt;
  }
  const std::unique_ptr<STACK_OF(X509_INFO), X509InfoStackDeleter> infos(
      PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr));
  if (!infos) {
    error = lastOpenSslError();
    return std::nullopt;
  }
  int certificates = 0;
  for (int index = 0; index < sk_X509_INFO_num(infos.get()); ++index) {
    const X509_INFO* info = sk_X509_INFO_value(infos.get(), index);
    if (info->x509) {
      // A refusal stops at once; certificates added before it stay in the store.
      if (X509_STORE_add_cert(store, info->x509) != 1) {
        error = lastOpenSslError();
        return std::nullopt;
      }
      ++certificates;
    }
    if (info->crl && X509_STORE_add_crl(store, info->crl) != 1) {
      error = lastOpenSslError();
      return std::nullopt;
    }
  }
  // Only certificates are counted, not revocation lists.
  return certificates;
}

std::string lastOpenSslError() {
  const unsigned long code = ERR_get_error();
  // Clearing the rest keeps older errors from being reported by a later call.
  ERR_clear_error();
  if (code == 0) return "unknown TLS error";
  char text[256];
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
  // No callback: a chain that does not verify ends the handshake.
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  // Lets SSL_write return after part of the buffer, and a retry pass the rest from another
  // address.
  SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (!addTrustedAuthorities(context.get(), caFile, error)) return nullptr;
  return context;
}

bool addTrustedAuthorities(SSL_CTX* context, const std::string& caFile, std::string& error) {
  if (!addSystemTrustStore(context, error)) return false;
  return caFile.empty() || addCaFile(context, caFile, error);
}

SslPtr makeClientTlsSession(SSL_CTX* context, net::SocketHandle socket, const std::string& host, std::string& error) {
  SslPtr ssl(SSL_new(context));
  // OpenSSL takes a socket as an int; Windows' SOCKET handles fit in one.
  if (!ssl || SSL_set_fd(ssl.get(), static_cast<int>(socket)) != 1) {
    error = lastOpenSslError();
    return nullptr;
  }
  // An IP literal is checked against the certificate's IP addresses and sent without SNI, which
  // takes only names; a name is both sent as SNI and checked.
  bool named;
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
    // The verification verdict is checked first because it is more specific than the queued
    // handshake error.
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) return std::string("certificate: ") + X509_verify_cert_error_string(verify);
  }
  return lastOpenSslError();
}

}  // namespace vusk::mail
