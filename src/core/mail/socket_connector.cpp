/*
 * Opens the TCP connection for an Endpoint. It resolves the host on a detached thread and tries
 * each resolved address with a non-blocking connect bounded by the endpoint's connect time-out.
 * The first socket that connects is wrapped in a SocketChannel, with the TLS handshake run at once
 * when the endpoint asks for implicit TLS. One AbortSignal, owned by the connector and shared with
 * every channel it creates, cuts short resolution, connecting and later channel I/O once abort()
 * raises it. Failures return nullptr, with a ConnectFailure kind and a detail text.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "mail/abort_signal.h"
#include "mail/channel.h"
#include "mail/socket_channel.h"
#include "mail/tls_context.h"

namespace vusk::mail {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Parallel vectors: lengths[i] is the size of addresses[i]. done marks a finished lookup,
// including one that found nothing.
struct AddressList {
  std::vector<sockaddr_storage> addresses;
  std::vector<socklen_t> lengths;
  bool done = false;
};

// Name resolution blocks without a time-out of its own, so it runs on a
// thread of its own while the caller waits in slices and can give up on an
// abort; the thread finishes by itself later.
bool resolve(const std::string& host, int port, const AbortSignal& abort, std::vector<sockaddr_storage>& addresses,
             std::vector<socklen_t>& lengths) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    AddressList result;
  };
  auto shared = std::make_shared<Shared>();
  // The thread holds its own copy of host and a share of the state, so it can outlive this call
  // after an early return on abort.
  std::thread([shared, host, port] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    AddressList list;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) == 0) {
      for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        sockaddr_storage address{};
        // ai_addrlen fits, because sockaddr_storage is sized for every address family.
        std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
        list.addresses.push_back(address);
        list.lengths.push_back(entry->ai_addrlen);
      }
      ::freeaddrinfo(found);
    }
    list.done = true;
    std::lock_guard lock(shared->mutex);
    shared->result = std::move(list);
    shared->changed.notify_all();
  }).detach();

  std::unique_lock lock(shared->mutex);
  // Waits in 50 ms slices, so an abort is noticed within about that time; notify_all wakes the
  // wait as soon as the result is stored.
  while (!shared->result.done) {
    if (abort.raised()) return false;
    shared->changed.wait_for(lock, milliseconds(50));
  }
  addresses = std::move(shared->result.addresses);
  lengths = std::move(shared->result.lengths);
  // A failed lookup and a lookup with no addresses both return false.
  return !addresses.empty();
}

// A non-blocking connect to one address; the socket on success, else -1
// (and `noSocket` set when not even a socket could be made).
int connectTo(const sockaddr_storage& address, socklen_t length, milliseconds timeout, const AbortSignal& abort,
              bool& noSocket) {
  const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // Reflects only this attempt, so open() reports a socket failure only when the last address
  // tried could not get a socket.
  noSocket = fd < 0;
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
  if (errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  // A pending connect shows completion as writability. SO_ERROR then tells a success from a
  // refused or failed connect.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {abort.descriptor(), POLLIN, 0}};
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    const int ready = ::poll(fds, abort.descriptor() >= 0 ? 2 : 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0 && errno == EINTR) continue;
    // A time-out, a poll error, an abort, or a wake-up on the abort descriptor alone all give up
    // on this address and close the socket.
    if (ready <= 0 || abort.raised() || fds[0].revents == 0) break;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) return fd;
    break;
  }
  ::close(fd);
  return -1;
}

class SocketConnector final : public Connector {
 public:
  SocketConnector() { ignoreBrokenPipeSignal(); }

  std::unique_ptr<Channel> open(const Endpoint& endpoint, ConnectFailure& failure, std::string& detail) override {
    failure = ConnectFailure::none;
    // An abort that is already raised fails at once as a connect failure, before any lookup.
    if (abort_->raised()) {
      failure = ConnectFailure::connect;
      detail = "aborted";
      return nullptr;
    }
    std::vector<sockaddr_storage> addresses;
    std::vector<socklen_t> lengths;
    if (!resolve(endpoint.host, endpoint.port, *abort_, addresses, lengths)) {
      failure = ConnectFailure::connect;
      detail = "cannot resolve " + endpoint.host;
      return nullptr;
    }
    // Every address in turn: an unreachable IPv6 address must not hide a
    // working IPv4 one.
    int fd = -1;
    bool noSocket = true;
    for (std::size_t i = 0; i < addresses.size() && fd < 0 && !abort_->raised(); ++i)
      fd = connectTo(addresses[i], lengths[i], endpoint.connectTimeout, *abort_, noSocket);
    if (fd < 0) {
      failure = noSocket ? ConnectFailure::socket : ConnectFailure::connect;
      detail = "no address of " + endpoint.host + " accepted the connection";
      return nullptr;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto channel = std::make_unique<SocketChannel>(fd, abort_, endpoint.host, endpoint.tls, endpoint.ioTimeout);
    // On failure startTls has already filled detail, and destroying the channel closes its socket.
    if (endpoint.tls.mode == TlsMode::implicit && !channel->startTls(detail)) {
      failure = ConnectFailure::tls;
      return nullptr;
    }
    return channel;
  }

  // Raises the signal shared with every channel this connector made, so their waits end with
  // aborted, as does an open() that is running.
  void abort() override { abort_->raise(); }

 private:
  std::shared_ptr<AbortSignal> abort_ = std::make_shared<AbortSignal>();
};

}  // namespace

std::unique_ptr<Connector> makeSocketConnector() { return std::make_unique<SocketConnector>(); }

}  // namespace vusk::mail
