// Windows keeps its trusted certificate authorities in the system's ROOT
// certificate store, which OpenSSL does not read: each certificate there is
// copied into the context's store. OpenSSL's own default places (a folder
// under Program Files, SSL_CERT_FILE, SSL_CERT_DIR) are not used: on
// Windows they are nobody's trust store, and looking through them cost
// 0.7 s per connection under wine.
#include <windows.h>
#include <wincrypt.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <openssl/err.h>
#include <openssl/x509.h>

#include "mail/net/system_trust_store.h"
#include "mail/net/tls_context.h"

namespace vusk::mail {
namespace {

struct CloseStore {
  void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using StorePtr = std::unique_ptr<void, CloseStore>;

struct FreeX509 {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, FreeX509>;

// The ROOT store's certificates, parsed once: reading the store takes long
// enough (0.3 s under wine) to be felt on every connection. Empty
// optional: the store could not be opened.
const std::optional<std::vector<X509Ptr>>& rootCertificates(DWORD& openError) {
  static std::once_flag once;
  static std::optional<std::vector<X509Ptr>> certificates;
  static DWORD error = 0;
  std::call_once(once, [] {
    const StorePtr root(CertOpenSystemStoreW(0, L"ROOT"));
    if (!root) {
      error = GetLastError();
      return;
    }
    certificates.emplace();
    // The enumeration frees each certificate context as it moves on.
    for (PCCERT_CONTEXT entry = CertEnumCertificatesInStore(root.get(), nullptr); entry;
         entry = CertEnumCertificatesInStore(root.get(), entry)) {
      const unsigned char* der = entry->pbCertEncoded;
      // One the parser does not take is left out.
      if (X509Ptr certificate{d2i_X509(nullptr, &der, static_cast<long>(entry->cbCertEncoded))})
        certificates->push_back(std::move(certificate));
    }
    ERR_clear_error();
  });
  openError = error;
  return certificates;
}

}  // namespace

void preloadSystemTrustStore() {
  DWORD ignored = 0;
  rootCertificates(ignored);
}

bool addSystemTrustStore(SSL_CTX* context, std::string& error) {
  DWORD openError = 0;
  const auto& certificates = rootCertificates(openError);
  if (!certificates) {
    error = "cannot open the system's ROOT certificate store (error " + std::to_string(openError) + ")";
    return false;
  }
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  // The store takes its own reference; one already there is left as it is.
  for (const auto& certificate : *certificates) X509_STORE_add_cert(store, certificate.get());
  ERR_clear_error();
  return true;
}

}  // namespace vusk::mail
