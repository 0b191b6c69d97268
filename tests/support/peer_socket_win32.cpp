#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <stdexcept>
#include <string>

#include "peer_socket.h"

namespace vusk::test::peer {
namespace {
SOCKET nativeOf(SocketHandle socket) { return static_cast<SOCKET>(socket); }
}  // namespace

Listener listenOnLoopback(int receiveBufferBytes) {
  // The client's layer starts Winsock and makes sockets children do not
  // inherit; its sockets are non-blocking, which accept() passes on.
  const SocketHandle socket = mail::net::openStreamSocket(AF_INET);
  if (socket == mail::net::kNoSocket) throw std::runtime_error("scripted peer: no socket");
  if (receiveBufferBytes > 0)
    setsockopt(nativeOf(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBufferBytes),
               sizeof receiveBufferBytes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // An int rather than socklen_t, since Winsock's getsockname takes an int pointer.
  int length = sizeof address;
  if (bind(nativeOf(socket), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(nativeOf(socket), 16) != 0 ||
      getsockname(nativeOf(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Read before closeSocket, which may change the last Winsock error.
    const int error = WSAGetLastError();
    mail::net::closeSocket(socket);
    throw std::runtime_error("scripted peer: cannot listen: Winsock error " + std::to_string(error));
  }
  // sin_port stayed 0, so bind picked the port and getsockname filled it in, in network byte
  // order.
  return {socket, ntohs(address.sin_port)};
}

SocketHandle acceptConnection(SocketHandle listener) {
  const SOCKET socket = accept(nativeOf(listener), nullptr, nullptr);
  if (socket == INVALID_SOCKET) return mail::net::kNoSocket;
  // Clears the inherit flag so processes started later do not keep the connection open.
  SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
  u_long on = 1;
  ioctlsocket(socket, FIONBIO, &on);
  return static_cast<SocketHandle>(socket);
}

void resetOnClose(SocketHandle socket) {
  // Linger on with a zero time makes the close send RST and drop unsent data.
  const linger abortive{1, 0};
  setsockopt(nativeOf(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive), sizeof abortive);
}

}  // namespace vusk::test::peer
