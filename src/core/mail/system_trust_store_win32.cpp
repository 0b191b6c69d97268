// Windows keeps its trusted certificate authorities in the system's ROOT
// certificate store, which OpenSSL does not read: each certificate there is
// copied into the context's store. OpenSSL's own default places are added
// too, as elsewhere (SSL_CERT_FILE, SSL_CERT_DIR).
#include <windows.h>
#include <wincrypt.h>

#include <memory>

#include <openssl/err.h>
#include <openssl/x509.h>

#include "mail/system_trust_store.h"
#include "mail/tls_context.h"

namespace vusk::mail {
namespace {

struct CloseStore {
  void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using StorePtr = std::unique_ptr<void, CloseStore>;

struct FreeX509 {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

}  // namespace

bool addSystemTrustStore(SSL_CTX* context, std::string& error) {
  if (SSL_CTX_set_default_verify_paths(context) != 1) {
    error = lastOpenSslError();
    return false;
  }
  const StorePtr root(CertOpenSystemStoreW(0, L"ROOT"));
  if (!root) {
    error = "cannot open the system's ROOT certificate store (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  // The enumeration frees each certificate context as it moves to the next.
  for (PCCERT_CONTEXT entry = CertEnumCertificatesInStore(root.get(), nullptr); entry;
       entry = CertEnumCertificatesInStore(root.get(), entry)) {
    const unsigned char* der = entry->pbCertEncoded;
    const std::unique_ptr<X509, FreeX509> certificate(d2i_X509(nullptr, &der, static_cast<long>(entry->cbCertEncoded)));
    // One the parser does not take, or one already there, is left out.
    if (certificate) X509_STORE_add_cert(store, certificate.get());
  }
  ERR_clear_error();
  return true;
}

}  // namespace vusk::mail
