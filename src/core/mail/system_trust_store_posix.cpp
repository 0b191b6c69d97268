// The system's trust store where OpenSSL itself knows it: its hashed
// certificate folder (SSL_CERT_DIR overrides; /etc/ssl/certs on Debian)
// when there is one, else its CA bundle file (SSL_CERT_FILE overrides).
//
// The folder is looked up lazily: OpenSSL opens only the files named by the
// hash of an issuer the server's chain asks for, when the handshake asks.
// OpenSSL's own default (SSL_CTX_set_default_verify_paths) also parses the
// whole bundle up front, each of its certificates (144 on Debian 12), for
// every context: about 28 ms of each connection, for the same certificates
// the folder holds. Systems whose folder holds no hashed names (those that
// ship only the bundle) keep the bundle, so they trust what they trusted.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <openssl/err.h>
#include <openssl/x509.h>

#include "mail/system_trust_store.h"
#include "mail/tls_context.h"

namespace vusk::mail {
namespace {

// OpenSSL's value for a setting that its environment variable overrides.
// Read as OpenSSL reads it: not in a program running with raised rights,
// whose caller must not choose what it trusts.
std::string openSslDefault(const char* variable, const char* builtIn) {
  const char* value = ::secure_getenv(variable);
  return value && *value ? value : builtIn;
}

// A name the hashed folder's lookup opens: eight hex digits, ".", a digit
// (a certificate; ".r" and a digit is a revocation list).
bool isHashedCertificateName(std::string_view name) {
  if (name.size() < 10 || name[8] != '.' || !std::isdigit(static_cast<unsigned char>(name[9]))) return false;
  for (std::size_t i = 0; i < 8; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// True when one of the folders of `folders` (separated by ':', as OpenSSL
// reads the setting) holds a hashed name, so that lookups there can succeed.
bool holdsHashedCertificates(const std::string& folders) {
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::filesystem::path folder = folders.substr(start, end - start);
    std::error_code failed;
    if (!folder.empty()) {
      for (std::filesystem::directory_iterator entry(folder, failed), last; !failed && entry != last;
           entry.increment(failed)) {
        if (isHashedCertificateName(entry->path().filename().native())) return true;
      }
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

void preloadSystemTrustStore() {}

bool addSystemTrustStore(SSL_CTX* context, std::string& error) {
  const std::string folders = openSslDefault(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
  if (holdsHashedCertificates(folders)) {
    if (SSL_CTX_load_verify_dir(context, folders.c_str()) == 1) return true;
    error = lastOpenSslError();
    return false;
  }
  // A bundle that is missing or unreadable leaves the system store empty,
  // as OpenSSL's own default does: a CA file can still be given, and every
  // other server's certificate is refused as from an unknown authority.
  const std::string bundle = openSslDefault(X509_get_default_cert_file_env(), X509_get_default_cert_file());
  if (SSL_CTX_load_verify_file(context, bundle.c_str()) != 1) ERR_clear_error();
  return true;
}

}  // namespace vusk::mail
