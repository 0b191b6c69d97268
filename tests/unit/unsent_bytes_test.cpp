// The reply to the final dot can only come once the server has the whole
// message: while our bytes still drain from the socket, silence is no
// time-out. A channel stands in for a slow link whose queue drains at a
// known rate.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "mail/net/channel.h"
#include "mail/reason_texts.h"
#include "wording/describe.h"
#include "mail/smtp/smtp_connection.h"

namespace vusk::mail {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A server that answers every command at once; after the final dot it
// answers only when the message has drained from the (simulated) send
// queue: `drainPerMs` bytes a millisecond, or never when it is 0.
class SlowLinkChannel final : public Channel {
 public:
  SlowLinkChannel(std::size_t queuedAfterDot, std::size_t drainPerMs)
      : queuedAfterDot_(queuedAfterDot), drainPerMs_(drainPerMs) {
    replies_ = "220 ready\r\n";
  }

  IoStatus writeAll(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    received_ += bytes;
    while (true) {
      if (inData_) {
        const auto end = received_.find("\r\n.\r\n");
        if (end == std::string::npos) return IoStatus::ok;
        received_.erase(0, end + 5);
        inData_ = false;
        dotAt_ = Clock::now();
        continue;
      }
      const auto eol = received_.find("\r\n");
      if (eol == std::string::npos) return IoStatus::ok;
      const std::string verb = received_.substr(0, 4);
      received_.erase(0, eol + 2);
      if (verb == "DATA") {
        replies_ += "354 go on\r\n";
        inData_ = true;
      } else if (verb == "QUIT") {
        replies_ += "221 bye\r\n";
      } else {
        replies_ += "250 ok\r\n";
      }
    }
  }

  ReadResult readSome(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (dotAt_ && unsentLocked() == 0) {
          replies_ += "250 queued\r\n";
          dotAt_.reset();
        }
        if (!replies_.empty()) {
          const std::size_t n = std::min(capacity, replies_.size());
          replies_.copy(buffer, n);
          replies_.erase(0, n);
          return {IoStatus::ok, n};
        }
      }
      if (Clock::now() >= deadline) return {IoStatus::timeout, 0};
      std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(5ms, deadline - Clock::now()));
    }
  }

  bool startTls(std::string&) override { return false; }
  bool secure() const override { return false; }

  std::size_t unsentBytes() const override {
    std::lock_guard lock(mutex_);
    return unsentLocked();
  }

 private:
  std::size_t unsentLocked() const {
    if (!dotAt_) return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *dotAt_).count();
    const std::size_t drained = drainPerMs_ * static_cast<std::size_t>(ms);
    return drained >= queuedAfterDot_ ? 0 : queuedAfterDot_ - drained;
  }

  const std::size_t queuedAfterDot_;
  const std::size_t drainPerMs_;
  mutable std::mutex mutex_;
  std::string received_;
  std::string replies_;
  bool inData_ = false;
  std::optional<Clock::time_point> dotAt_;
};

class SlowLinkConnector final : public Connector {
 public:
  SlowLinkConnector(std::size_t queued, std::size_t drainPerMs) : queued_(queued), drainPerMs_(drainPerMs) {}
  std::unique_ptr<Channel> open(const Endpoint&, ConnectFailure& failure, std::string&) override {
    failure = ConnectFailure::none;
    return std::make_unique<SlowLinkChannel>(queued_, drainPerMs_);
  }
  void abort() override {}

 private:
  std::size_t queued_;
  std::size_t drainPerMs_;
};

std::string sendOver(std::size_t queued, std::size_t drainPerMs, std::chrono::milliseconds& took) {
  SmtpConnection connection(std::make_unique<SlowLinkConnector>(queued, drainPerMs));
  EXPECT_TRUE(connection.connectSmtpServer({TlsMode::none, {}}, "server.test", 25, "", "", 200));
  // What is under test is the wait for the final answer, here as short as
  // the others.
  connection.setFinalReplyTimeout(std::chrono::milliseconds(200));
  const auto start = Clock::now();
  std::string result = wording::describe(connection.sendMail(
      {.subject = "subject", .body = "body", .to = "a@x.test", .sender = "me@x.test", .replyTo = ""}));
  took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return result;
}

TEST(FinalReplyWait, SilenceWhileOurBytesDrainIsNoTimeOut) {
  std::chrono::milliseconds took{};
  // 600 ms of draining against a 200 ms reply time-out.
  EXPECT_EQ(sendOver(600'000, 1000, took), "");
  EXPECT_GE(took, 550ms);
}

TEST(FinalReplyWait, AQueueThatDoesNotMoveTimesOut) {
  std::chrono::milliseconds took{};
  // The data has ended, so the server may have it: said so, not sent.
  EXPECT_EQ(sendOver(600'000, 0, took), reasons::kFinalReplyUnknown);
  EXPECT_LT(took, 450ms);
}

}  // namespace
}  // namespace vusk::mail
