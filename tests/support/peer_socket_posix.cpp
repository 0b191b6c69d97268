#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "peer_socket.h"

namespace vusk::test::peer {

Listener listenOnLoopback(int receiveBufferBytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("scripted peer: no socket");
  // Accepted connections inherit it; set before listen() it also fixes the
  // window the connection starts with.
  if (receiveBufferBytes > 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // the system picks a free port
  socklen_t length = sizeof address;
  // getsockname reads back the port that bind chose, since the requested port was 0.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The reason is taken before close(), which may overwrite errno.
    const std::string reason = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("scripted peer: cannot listen: " + reason);
  }
  // The port comes back in network byte order.
  return {fd, ntohs(address.sin_port)};
}

SocketHandle acceptConnection(SocketHandle listener) {
  const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  return fd < 0 ? mail::net::kNoSocket : fd;
}

void resetOnClose(SocketHandle socket) {
  // Linger on with a zero time makes close() send RST and drop any unsent data.
  const linger abortive{1, 0};
  ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}

}  // namespace vusk::test::peer
