// The system's trust store where OpenSSL itself knows it: its hashed
// certificate folder (SSL_CERT_DIR overrides; /etc/ssl/certs on Debian)
// and its CA bundle file (SSL_CERT_FILE overrides).
//
// Both are looked up lazily, when a handshake asks for an issuer: in the
// folder, only the files named by the hash of that issuer's name are read;
// the bundle is read once, only when the folder has no such issuer (or
// holds no hashed names at all). OpenSSL's own default
// (SSL_CTX_set_default_verify_paths) parses the whole bundle up front, each
// of its certificates (144 on Debian 12), for every context: about 28 ms of
// each connection, for the same certificates the folder holds.
//
// Every file is read by the program's checked reader, never opened by
// OpenSSL: a name that is a pipe or a device is refused at once, where
// OpenSSL's own lookup would wait for a writer for ever.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "mail/net/system_trust_store.h"
#include "mail/net/tls_context.h"
#include "platform/checked_file.h"

namespace vusk::mail {
namespace {

// A certificate file of the store: a bundle is under 1 MB.
constexpr std::uint64_t kLargestStoreFile = 16 * 1024 * 1024;

// OpenSSL's value for a setting that its environment variable overrides.
// Read as OpenSSL reads it: not in a program running with raised rights,
// whose caller must not choose what it trusts.
std::string openSslDefault(const char* variable, const char* builtIn) {
  const char* value = ::secure_getenv(variable);
  return value && *value ? value : builtIn;
}

// Whether the environment names the bundle itself (the way an organisation
// adds its own authority for one program).
bool bundleNamedByEnvironment() {
  const char* value = ::secure_getenv(X509_get_default_cert_file_env());
  return value && *value;
}

// The folders of the setting, separated by ':' as OpenSSL reads it.
std::vector<std::filesystem::path> foldersOf(const std::string& setting) {
  std::vector<std::filesystem::path> folders;
  std::size_t start = 0;
  while (start <= setting.size()) {
    const std::size_t end = std::min(setting.find(':', start), setting.size());
    if (end > start) folders.emplace_back(setting.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

// Adds the PEM certificates of the file at `path` to `store`; false when
// there is no such file (or it is no regular file, or cannot be read).
bool addStoreFile(X509_STORE* store, const std::filesystem::path& path) {
  const auto file = platform::readCheckedFile(path, kLargestStoreFile);
  if (file.problem) return false;
  std::string ignored;
  addPemToStore(store, file.bytes.view(), ignored);
  ERR_clear_error();
  return true;
}

// Where one context's lookup looks: the hashed folders, then the bundle.
struct StorePlaces {
  std::vector<std::filesystem::path> folders;
  std::optional<std::filesystem::path> bundle;
  std::once_flag bundleRead;
};

// The issuer `name` in the store's certificates, set into `found` without
// a reference of its own: the caller takes one (OpenSSL's own folder
// lookup leaves it so), and the store keeps the certificate.
bool retrieve(X509_STORE* store, const X509_NAME* name, X509_OBJECT* found) {
  X509_STORE_lock(store);
  X509_OBJECT* object = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
  X509* certificate = object ? X509_OBJECT_get0_X509(object) : nullptr;
  const bool ok = certificate && X509_OBJECT_set1_X509(found, certificate) == 1;
  if (ok) X509_free(certificate);  // the reference set1 took
  X509_STORE_unlock(store);
  return ok;
}

// The lookup OpenSSL calls for an issuer it does not hold yet: the files
// the folder's lookup would open ("HASH.0", "HASH.1", ... up to the first
// missing one), then the bundle, each read checked.
int getBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* found) {
  if (type != X509_LU_X509 || !name) return 0;
  auto* places = static_cast<StorePlaces*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (!places || !store) return 0;
  char hash[16];
  std::snprintf(hash, sizeof hash, "%08lx", X509_NAME_hash_ex(name, nullptr, nullptr, nullptr));
  for (const auto& folder : places->folders)
    for (int suffix = 0; addStoreFile(store, folder / (std::string(hash) + "." + std::to_string(suffix))); ++suffix) {
    }
  if (retrieve(store, name, found)) return 1;
  if (places->bundle) std::call_once(places->bundleRead, [&] { addStoreFile(store, *places->bundle); });
  return retrieve(store, name, found) ? 1 : 0;
}

void freePlaces(X509_LOOKUP* lookup) {
  delete static_cast<StorePlaces*>(X509_LOOKUP_get_method_data(lookup));
  X509_LOOKUP_set_method_data(lookup, nullptr);
}

struct LookupMethodDeleter {
  void operator()(X509_LOOKUP_METHOD* method) const { X509_LOOKUP_meth_free(method); }
};

// The method, made once for the program.
X509_LOOKUP_METHOD* checkedStoreLookup() {
  static const std::unique_ptr<X509_LOOKUP_METHOD, LookupMethodDeleter> method = [] {
    std::unique_ptr<X509_LOOKUP_METHOD, LookupMethodDeleter> made(X509_LOOKUP_meth_new("vusk checked store"));
    if (made) {
      X509_LOOKUP_meth_set_get_by_subject(made.get(), getBySubject);
      X509_LOOKUP_meth_set_free(made.get(), freePlaces);
    }
    return made;
  }();
  return method.get();
}

// A name the hashed folder's lookup opens: eight hex digits, ".", a digit
// (a certificate; ".r" and a digit is a revocation list).
bool isHashedCertificateName(std::string_view name) {
  if (name.size() < 10 || name[8] != '.' || !std::isdigit(static_cast<unsigned char>(name[9]))) return false;
  for (std::size_t i = 0; i < 8; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// True when one of `folders` holds a hashed name, so that lookups there
// can succeed.
bool holdsHashedCertificates(const std::vector<std::filesystem::path>& folders) {
  for (const auto& folder : folders) {
    std::error_code failed;
    for (std::filesystem::directory_iterator entry(folder, failed), last; !failed && entry != last;
         entry.increment(failed)) {
      if (isHashedCertificateName(entry->path().filename().native())) return true;
    }
  }
  return false;
}

}  // namespace

void preloadSystemTrustStore() {}

bool addSystemTrustStore(SSL_CTX* context, std::string& error) {
  auto places = std::make_unique<StorePlaces>();
  places->folders = foldersOf(openSslDefault(X509_get_default_cert_dir_env(), X509_get_default_cert_dir()));
  // Systems whose folder holds no hashed names (those that ship only the
  // bundle) keep the bundle, so they trust what they trusted; a bundle the
  // environment names is read beside the folder, as OpenSSL's defaults do.
  // A bundle that is missing or unreadable adds nothing, as there: a CA
  // file can still be given, and every other server's certificate is
  // refused as from an unknown authority.
  const bool hashed = holdsHashedCertificates(places->folders);
  if (!hashed) places->folders.clear();
  if (!hashed || bundleNamedByEnvironment())
    places->bundle = openSslDefault(X509_get_default_cert_file_env(), X509_get_default_cert_file());

  X509_LOOKUP_METHOD* method = checkedStoreLookup();
  X509_LOOKUP* lookup = method ? X509_STORE_add_lookup(SSL_CTX_get_cert_store(context), method) : nullptr;
  if (!lookup) {
    error = lastOpenSslError();
    return false;
  }
  // The store owns the lookup, and the lookup its places (freePlaces).
  X509_LOOKUP_set_method_data(lookup, places.release());
  return true;
}

}  // namespace vusk::mail
