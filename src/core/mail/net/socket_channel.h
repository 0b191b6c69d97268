#pragma once

#include <memory>
#include <optional>
#include <string>

#include "mail/net/abort_signal.h"
#include "mail/net/channel.h"
#include "mail/net/socket_platform.h"
#include "mail/net/pending_tls_context.h"
#include "mail/net/tls_context.h"

namespace vusk::mail {

// A connected, non-blocking TCP socket, optionally wrapped in TLS. Every wait
// also watches the abort signal, so another thread can end it at once. A
// channel that may start TLS is given the context being made for it.
class SocketChannel final : public Channel {
 public:
  SocketChannel(net::SocketHandle socket, std::shared_ptr<AbortSignal> abort, std::string host,
                std::optional<PendingTlsContext> tlsContext, std::chrono::milliseconds ioTimeout);
  ~SocketChannel() override;
  SocketChannel(const SocketChannel&) = delete;
  SocketChannel& operator=(const SocketChannel&) = delete;

  IoStatus writeAll(std::string_view bytes) override;
  ReadResult readSome(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout) override;
  bool startTls(std::string& error) override;
  bool secure() const override { return ssl_ != nullptr; }
  std::size_t unsentBytes() const override;
  std::string localAddress() const override;

 private:
  enum class Want { read, write };
  // Waits until the socket is ready for `want`, the abort is raised or the
  // time is up.
  IoStatus waitFor(Want want, std::chrono::milliseconds timeout) const;
  // One TLS call's outcome: ok, or what to wait for, or how it ended.
  IoStatus tlsStatus(int result, Want& want) const;

  net::SocketHandle socket_;
  std::shared_ptr<AbortSignal> abort_;
  std::string host_;
  std::optional<PendingTlsContext> pendingContext_;
  std::chrono::milliseconds ioTimeout_;
  SslContextPtr context_;
  SslPtr ssl_;
};

}  // namespace vusk::mail
