// Sockets on Windows (Winsock 2).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "mail/net/socket_platform.h"

namespace vusk::mail::net {

// Windows has no SIGPIPE: a write to a connection the peer has ended fails
// with an error instead.
void ignoreBrokenPipeSignal() {}

namespace {

SOCKET nativeOf(SocketHandle socket) { return static_cast<SOCKET>(socket); }
SocketHandle handleOf(SOCKET socket) {
  return socket == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(socket);
}
int chunkOf(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

// Winsock is started once and stays up for the life of the program.
void startNetworking() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// A socket child processes do not inherit, as Winsock's socket() makes it
// otherwise (overlapped I/O allowed).
SOCKET openSocket(int family) {
  startNetworking();
  return WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

bool setNonBlocking(SOCKET socket) {
  u_long on = 1;
  return ioctlsocket(socket, FIONBIO, &on) == 0;
}

}  // namespace

std::vector<SocketAddress> resolveStreamAddresses(const std::string& host, int port) {
  startNetworking();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  std::vector<SocketAddress> addresses;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return addresses;
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    SocketAddress address;
    static_assert(sizeof address.bytes >= sizeof(sockaddr_storage));
    std::memcpy(address.bytes.data(), entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    address.family = entry->ai_family;
    addresses.push_back(address);
  }
  freeaddrinfo(found);
  return addresses;
}

std::string localNumericAddress(SocketHandle socket) {
  sockaddr_storage address{};
  int length = sizeof address;
  if (getsockname(nativeOf(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  char host[NI_MAXHOST] = {};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, nullptr, 0,
                  NI_NUMERICHOST) != 0)
    return {};
  return host;
}

bool isIpAddressLiteral(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

SocketHandle openStreamSocket(int family) {
  const SOCKET socket = openSocket(family);
  if (socket == INVALID_SOCKET) return kNoSocket;
  if (!setNonBlocking(socket)) {
    closesocket(socket);
    return kNoSocket;
  }
  return handleOf(socket);
}

void closeSocket(SocketHandle socket) {
  if (socket != kNoSocket) closesocket(nativeOf(socket));
}

ConnectStart startConnect(SocketHandle socket, const SocketAddress& address) {
  if (connect(nativeOf(socket), reinterpret_cast<const sockaddr*>(address.bytes.data()),
              static_cast<int>(address.length)) == 0)
    return ConnectStart::connected;
  // A non-blocking connect under way reports "would block" here.
  const int error = WSAGetLastError();
  return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS ? ConnectStart::inProgress : ConnectStart::failed;
}

bool connectSucceeded(SocketHandle socket) {
  int error = 0;
  int size = sizeof error;
  return getsockopt(nativeOf(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 &&
         error == 0;
}

std::ptrdiff_t sendSome(SocketHandle socket, const char* bytes, std::size_t size) {
  const int sent = send(nativeOf(socket), bytes, chunkOf(size), 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

std::ptrdiff_t receiveSome(SocketHandle socket, char* buffer, std::size_t size) {
  const int got = recv(nativeOf(socket), buffer, chunkOf(size), 0);
  return got == SOCKET_ERROR ? -1 : got;
}

SocketFault lastSocketFault() {
  switch (WSAGetLastError()) {
    case 0:
      return SocketFault::none;
    case WSAEWOULDBLOCK:
    case WSAEINTR:
    case WSAEINPROGRESS:
      return SocketFault::retry;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAESHUTDOWN:
      return SocketFault::reset;
    default:
      return SocketFault::other;
  }
}

void clearSocketFault() { WSASetLastError(0); }

PollOutcome pollSocket(SocketHandle socket, Direction direction, SocketHandle wake, int timeoutMs) {
  WSAPOLLFD fds[2] = {{nativeOf(socket), static_cast<SHORT>(direction == Direction::read ? POLLRDNORM : POLLWRNORM), 0},
                      {nativeOf(wake), POLLRDNORM, 0}};
  PollOutcome outcome;
  const int ready = WSAPoll(fds, wake != kNoSocket ? 2 : 1, timeoutMs);
  outcome.ready = ready == SOCKET_ERROR ? -1 : ready;
  outcome.interrupted = outcome.ready < 0 && WSAGetLastError() == WSAEINTR;
  outcome.socketReady = outcome.ready > 0 && fds[0].revents != 0;
  return outcome;
}

void setNoDelay(SocketHandle socket) {
  const BOOL on = TRUE;
  setsockopt(nativeOf(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

// Windows tells bytes in flight only through SIO_TCP_INFO, which wine does
// not implement (it answers WSAEOPNOTSUPP), so no code that reads it could
// be tested here: the count is not known, and a reply wait then runs from
// the last byte written, as on any system without the count.
std::size_t unacknowledgedBytes(SocketHandle) { return 0; }

// WSAPoll watches sockets only: the pair is a loopback connection. The
// listener is open for an instant; a connection it accepts that is not our
// own (another local program racing us) is refused.
WakePair openWakePair() {
  startNetworking();
  const SOCKET listener = openSocket(AF_INET);
  if (listener == INVALID_SOCKET) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  SOCKET writeEnd = INVALID_SOCKET;
  SOCKET readEnd = INVALID_SOCKET;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(listener, 1) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    writeEnd = openSocket(AF_INET);
    if (writeEnd != INVALID_SOCKET && connect(writeEnd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
      sockaddr_in ours{};
      int oursLength = sizeof ours;
      sockaddr_in theirs{};
      int theirsLength = sizeof theirs;
      readEnd = accept(listener, reinterpret_cast<sockaddr*>(&theirs), &theirsLength);
      const bool same = readEnd != INVALID_SOCKET &&
                        getsockname(writeEnd, reinterpret_cast<sockaddr*>(&ours), &oursLength) == 0 &&
                        ours.sin_port == theirs.sin_port && ours.sin_addr.s_addr == theirs.sin_addr.s_addr;
      if (same) SetHandleInformation(reinterpret_cast<HANDLE>(readEnd), HANDLE_FLAG_INHERIT, 0);
      if (!same || !setNonBlocking(readEnd) || !setNonBlocking(writeEnd)) {
        if (readEnd != INVALID_SOCKET) closesocket(readEnd);
        readEnd = INVALID_SOCKET;
      }
    }
  }
  closesocket(listener);
  if (readEnd == INVALID_SOCKET) {
    if (writeEnd != INVALID_SOCKET) closesocket(writeEnd);
    return {};
  }
  return {handleOf(readEnd), handleOf(writeEnd)};
}

void closeWakePair(const WakePair& pair) {
  closeSocket(pair.readEnd);
  closeSocket(pair.writeEnd);
}

void signalWakePair(const WakePair& pair) {
  if (pair.writeEnd == kNoSocket) return;
  const char byte = 1;
  send(nativeOf(pair.writeEnd), &byte, 1, 0);
}

}  // namespace vusk::mail::net
