/*
 * Moves bytes over one connected socket, in plain form or under TLS once startTls has succeeded,
 * with every wait bounded by a time-out and ended early by the shared abort signal. waitFor polls
 * the socket together with the abort signal's descriptor. writeAll and readSome attempt the
 * operation and call waitFor only when the socket or the TLS layer is not ready. tlsStatus turns
 * OpenSSL's results into the same IoStatus values the plain path uses, with timeout meaning "not
 * yet, wait and call again". ssl_ and context_ are set only by startTls, and the destructor frees
 * the TLS session before it closes the descriptor.
 */
#include "mail/socket_channel.h"

#include <poll.h>
#include <sys/ioctl.h>
#if defined(__linux__)
#include <linux/sockios.h>
#endif
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <openssl/err.h>

namespace vusk::mail {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

SocketChannel::SocketChannel(int fd, std::shared_ptr<AbortSignal> abort, std::string host, TlsSettings tls,
                             milliseconds ioTimeout)
    : fd_(fd), abort_(std::move(abort)), host_(std::move(host)), tls_(std::move(tls)), ioTimeout_(ioTimeout) {}

SocketChannel::~SocketChannel() {
  ssl_.reset();  // no close_notify: the SMTP QUIT has already ended the session
  ::close(fd_);
}

// The deadline is fixed once, so a poll interrupted by EINTR resumes with only the time that is
// left. The abort descriptor is polled only when it is 0 or above.
IoStatus SocketChannel::waitFor(Want want, milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (abort_->raised()) return IoStatus::aborted;
    pollfd fds[2] = {{fd_, static_cast<short>(want == Want::read ? POLLIN : POLLOUT), 0},
                     {abort_->descriptor(), POLLIN, 0}};
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    // A deadline that has already passed gives 0, so poll only checks readiness and does not wait.
    const int waitMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    const int ready = ::poll(fds, abort_->descriptor() >= 0 ? 2 : 1, waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return IoStatus::error;
    }
    // Abort is checked before timeout and readiness, so a wake-up caused by the signal reports
    // aborted. A wake-up on the abort descriptor alone, with the signal not raised, falls through
    // and polls again.
    if (abort_->raised()) return IoStatus::aborted;
    if (ready == 0) return IoStatus::timeout;
    // Errors and hang-ups count as ready: the read or write that follows
    // reports them.
    if (fds[0].revents != 0) return IoStatus::ok;
  }
}

// For the two "want" results this also sets `want`, so the caller waits for the direction TLS
// needs, which can be writable during a read.
IoStatus SocketChannel::tlsStatus(int result, Want& want) const {
  switch (SSL_get_error(ssl_.get(), result)) {
    case SSL_ERROR_NONE:
      return IoStatus::ok;
    case SSL_ERROR_WANT_READ:
      want = Want::read;
      return IoStatus::timeout;  // "not yet": wait and call again
    case SSL_ERROR_WANT_WRITE:
      want = Want::write;
      return IoStatus::timeout;
    case SSL_ERROR_ZERO_RETURN:
      return IoStatus::closed;
    case SSL_ERROR_SYSCALL:
      ERR_clear_error();
      // Callers zero errno just before the OpenSSL call, so 0 here means the peer closed without
      // close_notify, and it is treated like a reset.
      return errno == 0 || errno == ECONNRESET || errno == EPIPE ? IoStatus::closed : IoStatus::error;
    default:
      ERR_clear_error();
      return IoStatus::error;
  }
}

// The time-out applies to each stall and not to the whole write: every time the peer takes bytes,
// the next wait gets the full ioTimeout_ again.
IoStatus SocketChannel::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    if (abort_->raised()) return IoStatus::aborted;
    Want want = Want::write;
    std::size_t written = 0;
    if (ssl_) {
      errno = 0;
      const int result = SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &written);
      const IoStatus status = result == 1 ? IoStatus::ok : tlsStatus(result, want);
      // A TLS close in the middle of a write is reported as an error, because the bytes were not
      // delivered.
      if (status == IoStatus::closed) return IoStatus::error;
      if (status != IoStatus::ok && status != IoStatus::timeout) return status;
    } else {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return IoStatus::error;
      // EAGAIN and EINTR leave written at 0, which sends the loop to waitFor before it tries
      // again.
      written = sent > 0 ? static_cast<std::size_t>(sent) : 0;
    }
    bytes.remove_prefix(written);
    if (written == 0 || !bytes.empty()) {
      // The peer has to take bytes within the time-out, or the write fails.
      const IoStatus ready = waitFor(want, ioTimeout_);
      if (ready != IoStatus::ok) return ready;
    }
  }
  return IoStatus::ok;
}

// Returns what a single successful read gave. `timeout` is one deadline across all retries, and a
// zero time-out checks once without waiting.
ReadResult SocketChannel::readSome(char* buffer, std::size_t capacity, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  Want want = Want::read;
  // TLS may hold decrypted bytes the socket no longer shows: read first.
  bool tryFirst = ssl_ != nullptr;
  for (;;) {
    if (abort_->raised()) return {IoStatus::aborted, 0};
    if (!tryFirst) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      const IoStatus ready = waitFor(want, left.count() > 0 ? left : milliseconds(0));
      if (ready != IoStatus::ok) return {ready, 0};
    }
    tryFirst = false;
    if (ssl_) {
      std::size_t got = 0;
      errno = 0;
      const int result = SSL_read_ex(ssl_.get(), buffer, capacity, &got);
      if (result == 1) return {IoStatus::ok, got};
      const IoStatus status = tlsStatus(result, want);
      if (status != IoStatus::timeout) return {status, 0};
    } else {
      const ssize_t got = ::recv(fd_, buffer, capacity, 0);
      if (got > 0) return {IoStatus::ok, static_cast<std::size_t>(got)};
      if (got == 0) return {IoStatus::closed, 0};
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return {IoStatus::error, 0};
    }
    // A not-yet from TLS or an interrupted recv retries only until the deadline, so with a zero
    // time-out this returns after one attempt.
    if (Clock::now() >= deadline) return {IoStatus::timeout, 0};
  }
}

// Linux's SIOCOUTQ count of bytes still in the kernel's send queue (encrypted bytes under TLS); 0
// on other systems or when the query fails.
std::size_t SocketChannel::unsentBytes() const {
#if defined(__linux__)
  int queued = 0;
  if (::ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued > 0) return static_cast<std::size_t>(queued);
#endif
  return 0;
}

// Each WANT_READ or WANT_WRITE waits up to ioTimeout_ in that direction and then retries
// SSL_connect. Every failure resets ssl_, so writeAll and readSome stay in plain mode and never
// use a half-made session.
bool SocketChannel::startTls(std::string& error) {
  context_ = makeClientTlsContext(tls_.caFile, error);
  if (!context_) return false;
  ssl_ = makeClientTlsSession(context_.get(), fd_, host_, error);
  if (!ssl_) return false;
  for (;;) {
    errno = 0;
    const int result = SSL_connect(ssl_.get());
    if (result == 1) return true;
    const int code = SSL_get_error(ssl_.get(), result);
    if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE) {
      error = describeTlsFailure(ssl_.get());
      ssl_.reset();
      return false;
    }
    const IoStatus ready = waitFor(code == SSL_ERROR_WANT_READ ? Want::read : Want::write, ioTimeout_);
    if (ready != IoStatus::ok) {
      error = ready == IoStatus::aborted ? "aborted" : "no answer during the TLS handshake";
      ssl_.reset();
      return false;
    }
  }
}

}  // namespace vusk::mail
