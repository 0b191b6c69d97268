#pragma once

#include <string>

#include <openssl/ssl.h>

namespace vusk::mail {

// Gives the context the certificate authorities the system trusts: read at
// once, or looked up when a handshake needs them where the system keeps
// them so (a hashed folder); false with `error` set when the system's store
// cannot be read.
// One file per system: system_trust_store_posix.cpp, _win32.cpp.
bool addSystemTrustStore(SSL_CTX* context, std::string& error);

// Reads the system's store ahead, where reading it is slow, so that the
// first connection's time-outs do not pay for it.
void preloadSystemTrustStore();

}  // namespace vusk::mail
