/*
 * Moves bytes over a non-blocking socket, plain or through an OpenSSL session once startTls has
 * run. Each read, write and handshake step tries the call first, and when the call cannot go on it
 * waits in waitFor, which polls the socket and the abort signal's descriptor until a deadline.
 * tlsStatus maps OpenSSL outcomes onto the same IoStatus values as the plain path, with timeout
 * meaning "wait for want, then call again". The TLS context is taken from the pending one only
 * inside startTls, so it can be made while connecting.
 */
#include "mail/net/socket_channel.h"

#include <openssl/err.h>

namespace vusk::mail {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

SocketChannel::SocketChannel(net::SocketHandle socket, std::shared_ptr<AbortSignal> abort, std::string host,
                             std::optional<PendingTlsContext> tlsContext, milliseconds ioTimeout)
    : socket_(socket),
      abort_(std::move(abort)),
      host_(std::move(host)),
      pendingContext_(std::move(tlsContext)),
      ioTimeout_(ioTimeout) {}

SocketChannel::~SocketChannel() {
  ssl_.reset();  // no close_notify: the SMTP QUIT has already ended the session
  net::closeSocket(socket_);
}

IoStatus SocketChannel::waitFor(Want want, milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (abort_->raised()) return IoStatus::aborted;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    // A deadline already past gives 0, so poll only looks, and the call ends with timeout or ok
    // rather than waiting again.
    const int waitMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    const net::PollOutcome poll = net::pollSocket(
        socket_, want == Want::read ? net::Direction::read : net::Direction::write, abort_->descriptor(), waitMs);
    if (poll.ready < 0) {
      // A signal cut poll short: poll again with what is left of the same deadline.
      if (poll.interrupted) continue;
      return IoStatus::error;
    }
    // Checked again after poll, since raising the abort wakes poll through its descriptor and must
    // win over a ready socket.
    if (abort_->raised()) return IoStatus::aborted;
    // A count above zero without socketReady means only the abort descriptor woke poll while the
    // abort is not raised; the loop then polls again with the time left.
    if (poll.ready == 0) return IoStatus::timeout;
    // Errors and hang-ups count as ready: the read or write that follows
    // reports them.
    if (poll.socketReady) return IoStatus::ok;
  }
}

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
    // A socket call under OpenSSL failed, and the recorded socket fault decides: nothing recorded
    // or a reset counts as the peer gone. This relies on callers clearing the record before each
    // TLS call.
    case SSL_ERROR_SYSCALL: {
      // Emptying OpenSSL's error queue keeps stale entries from misleading later calls on this
      // thread.
      ERR_clear_error();
      const net::SocketFault fault = net::lastSocketFault();
      return fault == net::SocketFault::none || fault == net::SocketFault::reset ? IoStatus::closed : IoStatus::error;
    }
    default:
      ERR_clear_error();
      return IoStatus::error;
  }
}

IoStatus SocketChannel::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    if (abort_->raised()) return IoStatus::aborted;
    Want want = Want::write;
    std::size_t written = 0;
    if (ssl_) {
      net::clearSocketFault();
      const int result = SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &written);
      const IoStatus status = result == 1 ? IoStatus::ok : tlsStatus(result, want);
      // A peer that ends the session while bytes remain is a failed write, not an orderly close.
      if (status == IoStatus::closed) return IoStatus::error;
      if (status != IoStatus::ok && status != IoStatus::timeout) return status;
    } else {
      const std::ptrdiff_t sent = net::sendSome(socket_, bytes.data(), bytes.size());
      // A would-block or interrupted send leaves written at 0 and falls to the wait below.
      if (sent < 0 && net::lastSocketFault() != net::SocketFault::retry) return IoStatus::error;
      written = sent > 0 ? static_cast<std::size_t>(sent) : 0;
    }
    bytes.remove_prefix(written);
    // Waits when nothing went out or only part did. For example, with 10 bytes and 4 sent, 6
    // remain, so it waits for writable and sends again. Each wait gets the full ioTimeout_.
    if (written == 0 || !bytes.empty()) {
      // The peer has to take bytes within the time-out, or the write fails.
      const IoStatus ready = waitFor(want, ioTimeout_);
      if (ready != IoStatus::ok) return ready;
    }
  }
  return IoStatus::ok;
}

ReadResult SocketChannel::readSome(char* buffer, std::size_t capacity, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  Want want = Want::read;
  // TLS may hold decrypted bytes the socket no longer shows: read first.
  bool tryFirst = ssl_ != nullptr;
  for (;;) {
    if (abort_->raised()) return {IoStatus::aborted, 0};
    if (!tryFirst) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      // One deadline covers every turn, so repeated waits share the caller's timeout instead of
      // each getting it anew.
      const IoStatus ready = waitFor(want, left.count() > 0 ? left : milliseconds(0));
      if (ready != IoStatus::ok) return {ready, 0};
    }
    tryFirst = false;
    if (ssl_) {
      std::size_t got = 0;
      net::clearSocketFault();
      const int result = SSL_read_ex(ssl_.get(), buffer, capacity, &got);
      if (result == 1) return {IoStatus::ok, got};
      const IoStatus status = tlsStatus(result, want);
      // Only a wait-and-retry case goes on. want is now read or write, as OpenSSL asked, and the
      // next turn waits for that.
      if (status != IoStatus::timeout) return {status, 0};
    } else {
      const std::ptrdiff_t got = net::receiveSome(socket_, buffer, capacity);
      if (got > 0) return {IoStatus::ok, static_cast<std::size_t>(got)};
      if (got == 0) return {IoStatus::closed, 0};
      if (net::lastSocketFault() != net::SocketFault::retry) return {IoStatus::error, 0};
    }
    // Reached when the socket showed ready but gave nothing yet, such as a partial TLS record.
    // With a 0 ms timeout on a TLS channel, the first turn only reads what is buffered and returns
    // timeout here.
    if (Clock::now() >= deadline) return {IoStatus::timeout, 0};
  }
}

std::size_t SocketChannel::unsentBytes() const { return net::unacknowledgedBytes(socket_); }

std::string SocketChannel::localAddress() const { return net::localNumericAddress(socket_); }

bool SocketChannel::startTls(std::string& error) {
  if (!pendingContext_) {
    error = "no TLS context was made for this connection";
    return false;
  }
  // Waits here if the context is still being made. A second startTls fails, because take reports
  // the context taken already.
  context_ = pendingContext_->take(error);
  if (!context_) return false;
  ssl_ = makeClientTlsSession(context_.get(), socket_, host_, error);
  if (!ssl_) return false;
  // Each WANT_READ or WANT_WRITE step waits up to ioTimeout_ for that direction. The time-out
  // restarts for every step rather than bounding the whole handshake.
  for (;;) {
    net::clearSocketFault();
    const int result = SSL_connect(ssl_.get());
    if (result == 1) return true;
    const int code = SSL_get_error(ssl_.get(), result);
    if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE) {
      error = describeTlsFailure(ssl_.get());
      // Dropped so that secure() reports false and no later read or write goes through a half-made
      // session.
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
