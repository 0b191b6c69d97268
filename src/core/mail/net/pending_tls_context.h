#pragma once

#include <future>
#include <string>

#include "mail/net/tls_context.h"

namespace vusk::mail {

// A client TLS context made ahead, on a thread of its own, so that it is
// ready when the handshake begins: OpenSSL's configuration, the trust store
// and the CA file are read while the name is resolved and the connection
// made, which on a real network hides them behind the round trips.
class PendingTlsContext {
 public:
  // Starts making the context for `caFile` (makeClientTlsContext); made
  // when taken instead where no thread can be had.
  explicit PendingTlsContext(std::string caFile);

  // Waits until it is made: the context, or null with `error` set.
  SslContextPtr take(std::string& error);

 private:
  struct Made {
    SslContextPtr context;
    std::string error;
  };
  std::future<Made> making_;
};

}  // namespace vusk::mail
