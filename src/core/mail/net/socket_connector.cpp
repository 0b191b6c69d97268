#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "mail/net/abort_signal.h"
#include "mail/net/channel.h"
#include "mail/net/pending_tls_context.h"
#include "mail/net/socket_channel.h"
#include "mail/net/socket_platform.h"
#include "mail/net/system_trust_store.h"
#include "mail/net/tls_context.h"

namespace vusk::mail {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

struct AddressList {
  std::vector<net::SocketAddress> addresses;
  bool done = false;
};

// Name resolution blocks without a time-out of its own, so it runs on a
// thread of its own while the caller waits in slices and can give up on an
// abort; the thread finishes by itself later.
bool resolve(const std::string& host, int port, const AbortSignal& abort, std::vector<net::SocketAddress>& addresses) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    AddressList result;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, host, port] {
    AddressList list;
    list.addresses = net::resolveStreamAddresses(host, port);
    list.done = true;
    std::lock_guard lock(shared->mutex);
    shared->result = std::move(list);
    shared->changed.notify_all();
  }).detach();

  std::unique_lock lock(shared->mutex);
  while (!shared->result.done) {
    if (abort.raised()) return false;
    shared->changed.wait_for(lock, milliseconds(50));
  }
  addresses = std::move(shared->result.addresses);
  return !addresses.empty();
}

// A non-blocking connect to one address; the socket on success, else
// net::kNoSocket (and `noSocket` set when not even a socket could be made).
net::SocketHandle connectTo(const net::SocketAddress& address, milliseconds timeout, const AbortSignal& abort,
                            bool& noSocket) {
  const net::SocketHandle socket = net::openStreamSocket(address.family);
  noSocket = socket == net::kNoSocket;
  if (noSocket) return net::kNoSocket;
  const net::ConnectStart start = net::startConnect(socket, address);
  if (start == net::ConnectStart::connected) return socket;
  if (start == net::ConnectStart::failed) {
    net::closeSocket(socket);
    return net::kNoSocket;
  }
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    const net::PollOutcome poll =
        net::pollSocket(socket, net::Direction::write, abort.descriptor(), left > 0 ? static_cast<int>(left) : 0);
    if (poll.ready < 0 && poll.interrupted) continue;
    if (poll.ready <= 0 || abort.raised() || !poll.socketReady) break;
    if (net::connectSucceeded(socket)) return socket;
    break;
  }
  net::closeSocket(socket);
  return net::kNoSocket;
}

class SocketConnector final : public Connector {
 public:
  SocketConnector() {
    net::ignoreBrokenPipeSignal();
    preloadSystemTrustStore();
  }

  std::unique_ptr<Channel> open(const Endpoint& endpoint, ConnectFailure& failure, std::string& detail) override {
    failure = ConnectFailure::none;
    if (abort_->raised()) {
      failure = ConnectFailure::connect;
      detail = "aborted";
      return nullptr;
    }
    // Made while the name is resolved and the connection made.
    std::optional<PendingTlsContext> tlsContext;
    if (endpoint.tls.mode != TlsMode::none) tlsContext.emplace(endpoint.tls.caFile);
    std::vector<net::SocketAddress> addresses;
    if (!resolve(endpoint.host, endpoint.port, *abort_, addresses)) {
      failure = ConnectFailure::connect;
      detail = "cannot resolve " + endpoint.host;
      return nullptr;
    }
    // Every address in turn: an unreachable IPv6 address must not hide a
    // working IPv4 one.
    net::SocketHandle socket = net::kNoSocket;
    bool noSocket = true;
    for (std::size_t i = 0; i < addresses.size() && socket == net::kNoSocket && !abort_->raised(); ++i)
      socket = connectTo(addresses[i], endpoint.connectTimeout, *abort_, noSocket);
    if (socket == net::kNoSocket) {
      failure = noSocket ? ConnectFailure::socket : ConnectFailure::connect;
      detail = "no address of " + endpoint.host + " accepted the connection";
      return nullptr;
    }
    net::setNoDelay(socket);
    auto channel =
        std::make_unique<SocketChannel>(socket, abort_, endpoint.host, std::move(tlsContext), endpoint.ioTimeout);
    if (endpoint.tls.mode == TlsMode::implicit && !channel->startTls(detail)) {
      failure = ConnectFailure::tls;
      return nullptr;
    }
    return channel;
  }

  void abort() override { abort_->raise(); }

 private:
  std::shared_ptr<AbortSignal> abort_ = std::make_shared<AbortSignal>();
};

}  // namespace

std::unique_ptr<Connector> makeSocketConnector() { return std::make_unique<SocketConnector>(); }

}  // namespace vusk::mail
