#pragma once

#include <atomic>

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
  // Becomes readable when raised; -1 if no pipe could be made.
  int descriptor() const { return pipe_[0]; }

 private:
  std::atomic<bool> raised_{false};
  int pipe_[2] = {-1, -1};
};

}  // namespace vusk::mail
