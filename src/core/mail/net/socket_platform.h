#pragma once

// The few socket calls that differ between POSIX systems and Windows, so
// the channel, the connector and the abort signal above them are written
// once. Each system has its own file: socket_platform_posix.cpp and
// socket_platform_win32.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vusk::mail::net {

// A descriptor on POSIX systems, a SOCKET on Windows: both fit, and the
// "no socket" values of both (-1, INVALID_SOCKET) read as -1.
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// One resolved address, in the system's sockaddr form.
struct SocketAddress {
  std::array<unsigned char, 128> bytes{};  // a sockaddr_storage
  std::size_t length = 0;
  int family = 0;
};

// The TCP addresses of `host` (a name or an address literal) at `port`,
// in the order the resolver gives them; empty when there are none. Blocks
// for as long as the resolver takes.
std::vector<SocketAddress> resolveStreamAddresses(const std::string& host, int port);

// True when `host` is an IPv4 or IPv6 address literal rather than a name.
bool isIpAddressLiteral(const std::string& host);

// A non-blocking TCP socket that child processes do not inherit;
// kNoSocket when none can be made.
SocketHandle openStreamSocket(int family);
void closeSocket(SocketHandle socket);

enum class ConnectStart { connected, inProgress, failed };
ConnectStart startConnect(SocketHandle socket, const SocketAddress& address);
// After the socket showed ready for writing: whether the connection stands.
bool connectSucceeded(SocketHandle socket);

// Sends without blocking and without a broken-pipe signal; the count sent,
// or -1 (then lastSocketFault() says why).
std::ptrdiff_t sendSome(SocketHandle socket, const char* bytes, std::size_t size);
// Receives without blocking; the count, 0 at the peer's orderly close, or -1.
std::ptrdiff_t receiveSome(SocketHandle socket, char* buffer, std::size_t size);

// What the last failed socket call of this thread (or OpenSSL's socket
// calls) reported.
enum class SocketFault {
  none,   // no error was recorded
  retry,  // nothing could be done now, or a signal came: try again
  reset,  // the peer reset or closed the connection under a write
  other,
};
SocketFault lastSocketFault();
// Clears the record, so that a later lastSocketFault() tells of the calls
// made since.
void clearSocketFault();

enum class Direction { read, write };
struct PollOutcome {
  int ready = 0;             // as poll(): the count of ready sockets, 0 at the time-out, -1 on failure
  bool interrupted = false;  // failed only because a signal came
  bool socketReady = false;  // the socket is ready, or has an error or hang-up to report
};
// Waits up to `timeoutMs` (0: only looks) for `socket` to be ready in
// `direction` or for `wake` (when not kNoSocket) to become readable.
PollOutcome pollSocket(SocketHandle socket, Direction direction, SocketHandle wake, int timeoutMs);

// OpenSSL writes to sockets with write(), which raises SIGPIPE when the
// peer has gone, and the default action ends the program. Sets SIGPIPE to
// be ignored, once, unless the program installed a handler of its own.
// (Windows has no such signal: there it does nothing.)
void ignoreBrokenPipeSignal();

// The local end's address of a connected socket as numbers ("192.0.2.1",
// "2001:db8::1", a scope after "%" where the system gives one); empty when
// the system does not tell.
std::string localNumericAddress(SocketHandle socket);

// Turns off Nagle's algorithm: SMTP commands are short and wait for replies.
void setNoDelay(SocketHandle socket);

// Bytes written that the peer has not acknowledged yet, where the system
// tells (Linux); 0 where it does not.
std::size_t unacknowledgedBytes(SocketHandle socket);

// A connected pair of handles that poll watches: writing a byte to the
// second makes the first readable. kNoSocket in both when none can be made.
struct WakePair {
  SocketHandle readEnd = kNoSocket;
  SocketHandle writeEnd = kNoSocket;
};
WakePair openWakePair();
void closeWakePair(const WakePair& pair);
void signalWakePair(const WakePair& pair);

}  // namespace vusk::mail::net
