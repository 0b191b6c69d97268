// The system's trust store where OpenSSL itself knows it: the CA files and
// folders it was built to read (SSL_CERT_FILE and SSL_CERT_DIR override),
// read when a connection needs them.
#include "mail/system_trust_store.h"
#include "mail/tls_context.h"

namespace vusk::mail {

void preloadSystemTrustStore() {}

bool addSystemTrustStore(SSL_CTX* context, std::string& error) {
  if (SSL_CTX_set_default_verify_paths(context) == 1) return true;
  error = lastOpenSslError();
  return false;
}

}  // namespace vusk::mail
