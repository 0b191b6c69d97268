#pragma once

#include <string>

#include <openssl/ssl.h>

namespace vusk::mail {

// Adds the certificate authorities the system trusts to the context's
// store; false with `error` set when the system's store cannot be read.
// One file per system: system_trust_store_posix.cpp, _win32.cpp.
bool addSystemTrustStore(SSL_CTX* context, std::string& error);

// Reads the system's store ahead, where reading it is slow, so that the
// first connection's time-outs do not pay for it.
void preloadSystemTrustStore();

}  // namespace vusk::mail
