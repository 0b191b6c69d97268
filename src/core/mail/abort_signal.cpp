/*
 * Makes a non-blocking, close-on-exec pipe whose read end becomes readable once raise() writes its
 * one byte.
 */
#include "mail/abort_signal.h"

#include <fcntl.h>
#include <unistd.h>

namespace vusk::mail {

AbortSignal::AbortSignal() {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
}

AbortSignal::~AbortSignal() {
  for (const int fd : pipe_)
    if (fd >= 0) ::close(fd);
}

void AbortSignal::raise() {
  // exchange lets only the first raise write, so the pipe gets one byte at most.
  if (raised_.exchange(true)) return;
  if (pipe_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(pipe_[1], &byte, 1);
  }
}

}  // namespace vusk::mail
