// Sockets on POSIX systems.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/sockios.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include "mail/net/socket_platform.h"

namespace vusk::mail::net {

void ignoreBrokenPipeSignal() {
  static std::once_flag once;
  // call_once makes the check and the change happen once per process, even when several connectors
  // are made on different threads.
  std::call_once(once, [] {
    struct sigaction current {};
    // Only the default action is replaced: a handler or ignore setting the program chose stays,
    // and a failed sigaction changes nothing.
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);
  });
}

namespace {
// On POSIX a handle holds a plain descriptor, so narrowing it gives the descriptor back.
int fdOf(SocketHandle socket) { return static_cast<int>(socket); }
}  // namespace

std::vector<SocketAddress> resolveStreamAddresses(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_ADDRCONFIG returns only families that have a configured local address, so a host with no
  // IPv6 gets no IPv6 addresses to try.
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  std::vector<SocketAddress> addresses;
  // Any resolver failure gives an empty list. The port goes in as a decimal service string, so 587
  // becomes "587".
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return addresses;
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    SocketAddress address;
    // sockaddr_storage fits every family's address, so copying ai_addrlen bytes stays within the
    // array.
    static_assert(sizeof address.bytes >= sizeof(sockaddr_storage));
    std::memcpy(address.bytes.data(), entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    address.family = entry->ai_family;
    addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  return addresses;
}

std::string localNumericAddress(SocketHandle socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fdOf(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  char host[NI_MAXHOST] = {};
  // NI_NUMERICHOST gives the address as numbers without a reverse lookup.
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) != 0)
    return {};
  return host;
}

bool isIpAddressLiteral(const std::string& host) {
  // 16 bytes fit an IPv6 address, the larger form. The parsed bytes are discarded and only success
  // matters.
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

SocketHandle openStreamSocket(int family) {
  // Both flags are set in the one call, leaving no moment when the descriptor is blocking or
  // inheritable.
  const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  return fd < 0 ? kNoSocket : fd;
}

void closeSocket(SocketHandle socket) {
  if (socket != kNoSocket) ::close(fdOf(socket));
}

ConnectStart startConnect(SocketHandle socket, const SocketAddress& address) {
  if (::connect(fdOf(socket), reinterpret_cast<const sockaddr*>(address.bytes.data()),
                static_cast<socklen_t>(address.length)) == 0)
    return ConnectStart::connected;
  // EINPROGRESS is the usual answer of a non-blocking connect. The caller then polls for writable
  // and asks connectSucceeded.
  return errno == EINPROGRESS ? ConnectStart::inProgress : ConnectStart::failed;
}

bool connectSucceeded(SocketHandle socket) {
  int error = 0;
  socklen_t size = sizeof error;
  // SO_ERROR holds the outcome of the pending connect, and 0 means it stood.
  return ::getsockopt(fdOf(socket), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

std::ptrdiff_t sendSome(SocketHandle socket, const char* bytes, std::size_t size) {
  // MSG_NOSIGNAL stops this send from raising SIGPIPE. A failure returns -1 with errno set.
  return ::send(fdOf(socket), bytes, size, MSG_NOSIGNAL);
}

std::ptrdiff_t receiveSome(SocketHandle socket, char* buffer, std::size_t size) {
  return ::recv(fdOf(socket), buffer, size, 0);
}

SocketFault lastSocketFault() {
  // Reads errno, so it must come right after the failed call, before anything else can overwrite
  // it.
  switch (errno) {
    case 0:
      return SocketFault::none;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
      return SocketFault::retry;
    case ECONNRESET:
    case EPIPE:
      return SocketFault::reset;
    default:
      return SocketFault::other;
  }
}

// Callers clear it before OpenSSL calls, so a stale code from an earlier call is not read as this
// one's.
void clearSocketFault() { errno = 0; }

PollOutcome pollSocket(SocketHandle socket, Direction direction, SocketHandle wake, int timeoutMs) {
  pollfd fds[2] = {{fdOf(socket), static_cast<short>(direction == Direction::read ? POLLIN : POLLOUT), 0},
                   {fdOf(wake), POLLIN, 0}};
  PollOutcome outcome;
  // The wake descriptor is second and counted only when present, so with kNoSocket poll watches
  // one entry.
  outcome.ready = ::poll(fds, wake != kNoSocket ? 2 : 1, timeoutMs);
  outcome.interrupted = outcome.ready < 0 && errno == EINTR;
  // Any revents counts, so POLLERR or POLLHUP also mark the socket ready.
  outcome.socketReady = outcome.ready > 0 && fds[0].revents != 0;
  return outcome;
}

void setNoDelay(SocketHandle socket) {
  const int on = 1;
  ::setsockopt(fdOf(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

std::size_t unacknowledgedBytes([[maybe_unused]] SocketHandle socket) {
#if defined(__linux__)
  int queued = 0;
  // SIOCOUTQ gives the bytes still in the send queue. A failure or a count of 0 or less gives 0.
  if (::ioctl(fdOf(socket), SIOCOUTQ, &queued) == 0 && queued > 0) return static_cast<std::size_t>(queued);
#endif
  return 0;
}

// A pipe: poll watches pipes as well as sockets here.
WakePair openWakePair() {
  int ends[2];
  // O_NONBLOCK keeps signalWakePair from blocking on a full pipe. On failure both ends are
  // kNoSocket.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return {};
  return {ends[0], ends[1]};
}

void closeWakePair(const WakePair& pair) {
  // closeSocket skips kNoSocket, so closing a pair that failed to open does nothing.
  closeSocket(pair.readEnd);
  closeSocket(pair.writeEnd);
}

void signalWakePair(const WakePair& pair) {
  if (pair.writeEnd == kNoSocket) return;
  const char byte = 1;
  // A failed write is ignored. If the pipe is full, its read end is already readable, so the wake
  // still happens.
  [[maybe_unused]] const auto written = ::write(fdOf(pair.writeEnd), &byte, 1);
}

}  // namespace vusk::mail::net
