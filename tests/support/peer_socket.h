#pragma once

// The scripted peer's server-side socket calls, which the client's socket
// layer (mail/net/socket_platform.h) has no use for. One file per system:
// peer_socket_posix.cpp, peer_socket_win32.cpp.

#include "mail/net/socket_platform.h"

namespace vusk::test::peer {

using mail::net::SocketHandle;

struct Listener {
  SocketHandle socket = mail::net::kNoSocket;
  int port = 0;
};

// A socket listening on 127.0.0.1 at a port the system picks, that child
// processes do not inherit. `receiveBufferBytes` > 0 sets the receive
// buffer its connections start with. Throws std::runtime_error.
Listener listenOnLoopback(int receiveBufferBytes);

// A connection waiting on `listener`, non-blocking and not inherited;
// kNoSocket when none could be taken.
SocketHandle acceptConnection(SocketHandle listener);

// Makes the socket's close a reset (RST) instead of an orderly close.
void resetOnClose(SocketHandle socket);

// A loopback port nobody listens on now: a connection there is refused at once.
inline int refusingPort() {
  const Listener listener = listenOnLoopback(0);
  mail::net::closeSocket(listener.socket);
  return listener.port;
}

}  // namespace vusk::test::peer
