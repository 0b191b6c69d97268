#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "mail/net/channel.h"

namespace vusk::mail::protocol {

// The write to fail, shared by the connector and the channels it opens.
struct WriteFault {
  std::string prefix;
  std::atomic<bool> done{false};
};

// The platform's connector, with one fault: the first write (on any channel
// it opens) whose bytes begin with the prefix fails without a byte going
// out, as a send that the socket layer refuses would. Every other call goes
// to the real socket, so a real server still answers everything else. A
// write failure at a chosen piece of the message cannot be provoked on time
// through a real socket alone; this can.
class FailingWriteConnector final : public Connector {
 public:
  explicit FailingWriteConnector(std::string failingPrefix);

  std::unique_ptr<Channel> open(const Endpoint& endpoint, ConnectFailure& failure, std::string& detail) override;
  void abort() override;

  // True once the write has been made to fail.
  bool faultDone() const { return fault_->done.load(); }

 private:
  std::unique_ptr<Connector> sockets_;
  std::shared_ptr<WriteFault> fault_;
};

}  // namespace vusk::mail::protocol
