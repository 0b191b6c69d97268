/*
 * Runs makeClientTlsContext behind a future, on a thread of its own when one can be launched,
 * otherwise inside take; take yields the result just once, because get leaves the future empty.
 */
#include "mail/net/pending_tls_context.h"

#include <system_error>
#include <utility>

namespace vusk::mail {

PendingTlsContext::PendingTlsContext(std::string caFile) {
  auto make = [caFile = std::move(caFile)] {
    Made made;
    made.context = makeClientTlsContext(caFile, made.error);
    return made;
  };
  try {
    making_ = std::async(std::launch::async, make);
  } catch (const std::system_error&) {
    // std::async throws system_error when no thread can start; make was only copied above, so it
    // is still whole here to move.
    making_ = std::async(std::launch::deferred, std::move(make));
  }
}

SslContextPtr PendingTlsContext::take(std::string& error) {
  if (!making_.valid()) {
    error = "the TLS context was taken already";
    return nullptr;
  }
  Made made = making_.get();
  if (!made.context) error = std::move(made.error);
  return std::move(made.context);
}

}  // namespace vusk::mail
