/*
 * Opens the wake pair on construction and closes it on destruction; the atomic exchange in raise()
 * lets only the first call signal it.
 */
#include "mail/net/abort_signal.h"

namespace vusk::mail {

AbortSignal::AbortSignal() : wake_(net::openWakePair()) {}

AbortSignal::~AbortSignal() { net::closeWakePair(wake_); }

void AbortSignal::raise() {
  if (raised_.exchange(true)) return;
  net::signalWakePair(wake_);
}

}  // namespace vusk::mail
