#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "defaults.h"

namespace vusk::mail {

// How the connection to the mail server is protected.
enum class TlsMode {
  none,      // plain TCP: credentials travel in the clear
  starttls,  // plain TCP upgraded with STARTTLS before any credential
  implicit,  // TLS from the first byte (port 465)
};

struct TlsSettings {
  TlsMode mode = TlsMode::starttls;
  // Extra trusted CA certificates (PEM) beside the system store; empty: none.
  std::string caFile;
};

// Where to connect and how.
struct Endpoint {
  std::string host;
  int port = defaults::kSmtpPort;
  TlsSettings tls;
  std::chrono::milliseconds connectTimeout = defaults::kConnectTimeout;
  // Longest wait for progress while writing or during a TLS handshake.
  std::chrono::milliseconds ioTimeout = defaults::kIoTimeout;
};

enum class IoStatus {
  ok,
  timeout,  // nothing happened within the time given
  closed,   // the peer ended the connection
  error,    // the socket or TLS layer reported an error
  aborted,  // abort() was called
};

struct ReadResult {
  IoStatus status = IoStatus::error;
  std::size_t bytes = 0;
};

// A byte stream to the server. The SMTP code above it never touches a socket.
class Channel {
 public:
  virtual ~Channel() = default;

  // Writes every byte; returns ok only when all were written.
  virtual IoStatus writeAll(std::string_view bytes) = 0;

  // Waits up to `timeout` for data, then reads what is there, at most
  // `capacity` bytes. A zero timeout only looks.
  virtual ReadResult readSome(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout) = 0;

  // Upgrades the open connection to TLS in place (after STARTTLS); on
  // failure `error` says why and the channel is unusable.
  virtual bool startTls(std::string& error) = 0;

  virtual bool secure() const = 0;

  // Bytes written that the peer has not yet acknowledged, where the
  // platform tells (0 elsewhere). While they drain, the server is still
  // receiving and no reply can be expected yet.
  virtual std::size_t unsentBytes() const { return 0; }

  // This end's address as numbers ("192.0.2.1", "2001:db8::1"), for the
  // greeting of a machine without a domain name; empty where unknown.
  virtual std::string localAddress() const { return {}; }
};

enum class ConnectFailure { none, socket, connect, tls };

// Opens channels. abort() may be called from any thread: it makes every
// blocked or later call of this connector and its channels return at once.
class Connector {
 public:
  virtual ~Connector() = default;

  virtual std::unique_ptr<Channel> open(const Endpoint& endpoint, ConnectFailure& failure, std::string& detail) = 0;
  virtual void abort() = 0;
};

// The platform's connector: TCP (IPv4 and IPv6) with OpenSSL for TLS.
std::unique_ptr<Connector> makeSocketConnector();

}  // namespace vusk::mail
