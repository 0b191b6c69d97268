#pragma once

#include <atomic>

#include "mail/net/socket_platform.h"

namespace vusk::mail {

// A one-way switch that wakes every poll() watching its descriptor. Once
// raised it stays raised: it is pulled when the program is closing.
class AbortSignal {
 public:
  AbortSignal();
  ~AbortSignal();
  AbortSignal(const AbortSignal&) = delete;
  AbortSignal& operator=(const AbortSignal&) = delete;

  void raise();
  bool raised() const { return raised_.load(); }
  // Becomes readable when raised; net::kNoSocket if no pipe (or, on
  // Windows, no loopback socket pair) could be made.
  net::SocketHandle descriptor() const { return wake_.readEnd; }

 private:
  std::atomic<bool> raised_{false};
  net::WakePair wake_;
};

}  // namespace vusk::mail
