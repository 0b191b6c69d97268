/*
 * Wraps every channel that the platform's socket connector opens, so that exactly one write,
 * picked by its leading bytes, fails with IoStatus::error while reads, STARTTLS and all other
 * writes reach the real socket. The connector hands the same WriteFault to each channel it opens,
 * so the fault fires once across all of them, not once per connection.
 */
#include "failing_write_connector.h"

namespace vusk::mail::protocol {
namespace {

class FailingWriteChannel final : public Channel {
 public:
  FailingWriteChannel(std::unique_ptr<Channel> socket, std::shared_ptr<WriteFault> fault)
      : socket_(std::move(socket)), fault_(std::move(fault)) {}

  IoStatus writeAll(std::string_view bytes) override {
    // exchange(true) tests and sets the flag in one step, so of two matching writes only the first
    // fails and every later one is sent as usual.
    if (bytes.starts_with(fault_->prefix) && !fault_->done.exchange(true)) return IoStatus::error;
    return socket_->writeAll(bytes);
  }
  ReadResult readSome(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout) override {
    return socket_->readSome(buffer, capacity, timeout);
  }
  bool startTls(std::string& error) override { return socket_->startTls(error); }
  bool secure() const override { return socket_->secure(); }

 private:
  std::unique_ptr<Channel> socket_;
  std::shared_ptr<WriteFault> fault_;
};

}  // namespace

FailingWriteConnector::FailingWriteConnector(std::string failingPrefix)
    : sockets_(makeSocketConnector()), fault_(std::make_shared<WriteFault>()) {
  fault_->prefix = std::move(failingPrefix);
}

std::unique_ptr<Channel> FailingWriteConnector::open(const Endpoint& endpoint, ConnectFailure& failure,
                                                     std::string& detail) {
  auto socket = sockets_->open(endpoint, failure, detail);
  // A failed open passes the socket connector's failure and detail through unchanged and wraps
  // nothing.
  if (!socket) return nullptr;
  return std::make_unique<FailingWriteChannel>(std::move(socket), fault_);
}

void FailingWriteConnector::abort() { sockets_->abort(); }

}  // namespace vusk::mail::protocol
