/*
 * Runs a loopback server that plays one scripted conversation per accepted connection and records
 * what each client sent, for tests of the mail client's network code. PeerScript only collects
 * steps. ScriptedPeer::Impl owns the listener, an accepting thread and one handler thread per
 * connection, and hands scripts out in the order they were added, the first script to the first
 * connection. A Session wraps one socket, plain or TLS, and performs steps with waits bounded by
 * the step time-out and cut short by the stop signal. All results live in Impl under one mutex:
 * received bytes, lines, the closed and ended flags, and problems. A condition variable wakes
 * waitUntilScriptsEnded whenever a connection is accepted, closed by its client or ends its
 * script.
 */
#include "scripted_peer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "mail/net/abort_signal.h"
#include "mail/net/socket_platform.h"
#include "mail/net/tls_context.h"
#include "peer_socket.h"

namespace vusk::test {

using std::chrono::milliseconds;

// Each builder call appends one step and returns the script, so calls chain; the steps run in the
// order they were added.
PeerScript& PeerScript::send(std::string bytes) {
  steps_.push_back({Step::Kind::send, std::move(bytes)});
  return *this;
}

PeerScript& PeerScript::expect(std::string prefix) {
  steps_.push_back({Step::Kind::expect, std::move(prefix)});
  return *this;
}

// Two steps: the expect, then the reply, which is sent only after a matching line arrived.
PeerScript& PeerScript::expect(std::string prefix, std::string reply) {
  return expect(std::move(prefix)).send(std::move(reply));
}

PeerScript& PeerScript::receiveUntil(std::string marker) {
  steps_.push_back({Step::Kind::receiveUntil, std::move(marker)});
  return *this;
}

// Unlike stall(), the peer keeps reading and recording what arrives during the silence.
PeerScript& PeerScript::silence(milliseconds duration) {
  steps_.push_back({Step::Kind::silence, {}, duration});
  return *this;
}

// The pause is kept as the step's duration and is used after each single byte.
PeerScript& PeerScript::trickle(std::string bytes, milliseconds pause) {
  steps_.push_back({Step::Kind::trickle, std::move(bytes), pause});
  return *this;
}

PeerScript& PeerScript::close() {
  steps_.push_back({Step::Kind::close, {}});
  return *this;
}

PeerScript& PeerScript::reset() {
  steps_.push_back({Step::Kind::reset, {}});
  return *this;
}

PeerScript& PeerScript::startTls() {
  steps_.push_back({Step::Kind::startTls, {}});
  return *this;
}

PeerScript& PeerScript::stall(milliseconds duration) {
  steps_.push_back({Step::Kind::stall, {}, duration});
  return *this;
}

PeerScript& PeerScript::serveTransactions() {
  steps_.push_back({Step::Kind::serveTransactions, {}});
  return *this;
}

// Copies the other script's steps after the ones already here, so a shared opening such as a
// log-in can be reused.
PeerScript& PeerScript::append(const PeerScript& more) {
  steps_.insert(steps_.end(), more.steps_.begin(), more.steps_.end());
  return *this;
}

namespace {

namespace net = mail::net;

// Move-only owner of one socket handle, closed on destruction or reset(); a moved-from object
// holds kNoSocket.
class OwnedSocket {
 public:
  OwnedSocket() = default;
  explicit OwnedSocket(net::SocketHandle socket) : socket_(socket) {}
  ~OwnedSocket() { reset(); }
  OwnedSocket(OwnedSocket&& other) noexcept : socket_(std::exchange(other.socket_, net::kNoSocket)) {}
  // The self-move check keeps the socket from being closed out from under itself.
  OwnedSocket& operator=(OwnedSocket&& other) noexcept {
    if (this != &other) {
      reset();
      socket_ = std::exchange(other.socket_, net::kNoSocket);
    }
    return *this;
  }

  net::SocketHandle get() const { return socket_; }
  void reset() {
    net::closeSocket(socket_);
    socket_ = net::kNoSocket;
  }

 private:
  net::SocketHandle socket_ = net::kNoSocket;
};

// Control bytes shown escaped, so a problem report shows what really came.
std::string printable(std::string_view bytes, std::size_t limit = 200) {
  std::string out;
  // Only the first `limit` bytes are shown, each CR, LF and NUL as two characters; for example,
  // 250 bytes show 200 of them followed by "...".
  for (const char c : bytes.substr(0, limit)) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\0')
      out += "\\0";
    else
      out += c;
  }
  if (bytes.size() > limit) out += "...";
  return out;
}

// Names a step for problem reports; texts are shortened and durations are left out.
std::string describe(const PeerScript::Step& step) {
  switch (step.kind) {
    case PeerScript::Step::Kind::send:
      return "send \"" + printable(step.text) + "\"";
    case PeerScript::Step::Kind::expect:
      return "expect \"" + printable(step.text) + "\"";
    case PeerScript::Step::Kind::receiveUntil:
      return "receive until \"" + printable(step.text) + "\"";
    case PeerScript::Step::Kind::silence:
      return "silence";
    case PeerScript::Step::Kind::trickle:
      return "trickle \"" + printable(step.text) + "\"";
    case PeerScript::Step::Kind::close:
      return "close";
    case PeerScript::Step::Kind::reset:
      return "reset";
    case PeerScript::Step::Kind::startTls:
      return "start TLS";
    case PeerScript::Step::Kind::stall:
      return "stall";
    case PeerScript::Step::Kind::serveTransactions:
      return "serve transactions";
  }
  // Reached only with a kind outside the enum.
  return {};
}

using mail::SslContextPtr;
using mail::SslPtr;

std::string openSslError() { return mail::lastOpenSslError(); }

SslContextPtr makeServerContext(const CertificateFiles& files) {
  // The peer writes with OpenSSL too, and a client may go at any moment.
  mail::net::ignoreBrokenPipeSignal();
  // TLS_server_method accepts whatever protocol version both ends allow.
  SslContextPtr context(SSL_CTX_new(TLS_server_method()));
  // The certificate file may hold a whole chain; a failure at any of the three steps throws with
  // OpenSSL's error text.
  if (!context || SSL_CTX_use_certificate_chain_file(context.get(), files.certificate.string().c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), files.privateKey.string().c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("scripted peer: cannot load the certificate: " + openSslError());
  // No session tickets: nothing the client did not ask for follows the
  // handshake.
  SSL_CTX_set_num_tickets(context.get(), 0);
  // Partial writes let SSL_write_ex report fewer bytes than given, which sendAll() then advances
  // past; a moving write buffer lets a retried write pass the same bytes from another address.
  SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return context;
}

// The far end of a wait that only the client or the peer's end can stop.
PeerClock::time_point untilTheClientLeaves() { return PeerClock::now() + std::chrono::hours(1); }

}  // namespace

// Everything behind ScriptedPeer: once constructed it already listens, and it accepts connections
// on its own thread.
class ScriptedPeer::Impl {
 public:
  explicit Impl(const PeerOptions& options);
  ~Impl();

  int port() const { return port_; }
  void addConnection(PeerScript script);
  bool waitUntilScriptsEnded(std::size_t connections, milliseconds timeout) const;
  std::size_t connectionCount() const;
  PeerConnection connection(std::size_t index) const;
  std::vector<std::string> problems() const;

 private:
  class Session;

  void acceptLoop();
  void serve(std::size_t index, OwnedSocket socket, PeerScript script);
  // The serveTransactions() step; false when the client went astray.
  bool serveTransactions(Session& session, std::string& why);
  void record(std::size_t index, std::string_view bytes, std::vector<ReceivedLine> lines);
  void markClosedByClient(std::size_t index);
  void markScriptEnded(std::size_t index);
  void addProblem(std::string problem);

  // The limit for one step's wait for bytes, for a whole send, and for a TLS handshake.
  milliseconds stepTimeout_;
  SslContextPtr tlsContext_;  // none without a certificate
  OwnedSocket listener_;
  // Raised when the peer is destroyed; every wait of every thread sees it.
  mail::AbortSignal stop_;
  int port_ = 0;

  // Guards scripts_, connections_ and problems_; changed_ is notified after a connection is added,
  // closed by its client or marked ended.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  // Scripts not yet given to a connection, first in, first out.
  std::deque<PeerScript> scripts_;
  // Indexed in the order connections were accepted; entries are only appended, so the index a
  // Session keeps stays valid.
  std::vector<PeerConnection> connections_;
  std::vector<std::string> problems_;

  std::vector<std::thread> handlers_;  // used by the accepting thread only, until it is joined
  // Started last in the constructor, after everything it reads is set.
  std::thread acceptor_;
};

// The peer's side of one connection: reads with bounded waits that also
// watch the stop signal, and records what arrives. After startTls() every
// read and write goes through the TLS session.
class ScriptedPeer::Impl::Session {
 public:
  // data: bytes arrived or the socket is ready; timeout: the deadline passed; closed: the client
  // is gone; stopped: the peer is being destroyed.
  enum class Wait { data, timeout, closed, stopped };

  Session(Impl& peer, std::size_t index, OwnedSocket socket)
      : peer_(peer), index_(index), socket_(std::move(socket)) {}

  // Reads what is there, waiting until `deadline` at most.
  Wait readMore(PeerClock::time_point deadline) {
    // Once a connection counts as closed, no further read is tried.
    if (closed_) return Wait::closed;
    net::Direction events = net::Direction::read;
    for (;;) {
      // TLS may hold decrypted bytes that the socket no longer shows.
      if (!(ssl_ && SSL_pending(ssl_.get()) > 0)) {
        const Wait ready = waitFor(events, deadline);
        if (ready != Wait::data) return ready;
      }
      // At most 64 KiB per read; a larger input comes in over several calls, each recorded.
      char buffer[64 * 1024];
      const long got = receive(buffer, sizeof buffer, events);
      if (got > 0) {
        take(std::string_view(buffer, static_cast<std::size_t>(got)));
        return Wait::data;
      }
      // 0 means retry: the loop waits again, now for the direction receive() set.
      if (got == 0) continue;
      // An orderly end of stream and a read error both count as the client closing.
      closed_ = true;
      peer_.markClosedByClient(index_);
      return Wait::closed;
    }
  }

  // Writes every byte; false when the client is gone or takes nothing for
  // the step time-out.
  bool sendAll(std::string_view bytes) {
    // One deadline for the whole write, so a slow reader gets the step time-out in total rather
    // than per chunk.
    const auto deadline = PeerClock::now() + peer_.stepTimeout_;
    net::Direction events = net::Direction::write;
    while (!bytes.empty()) {
      const long sent = transmit(bytes, events);
      if (sent < 0) return false;
      if (sent > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (waitFor(events, deadline) != Wait::data) return false;
    }
    return true;
  }

  // Takes the unread bytes up to and including `marker`; `why` says what
  // went wrong when the marker did not come by `deadline` (the step
  // time-out unless given).
  std::optional<std::string> takeThrough(std::string_view marker, std::string& why,
                                         std::optional<PeerClock::time_point> deadline = std::nullopt) {
    // Without a given deadline the step time-out counts from this call, not from the start of the
    // step.
    const auto until = deadline.value_or(PeerClock::now() + peer_.stepTimeout_);
    std::size_t searchFrom = 0;
    for (;;) {
      const auto found = unread_.find(marker, searchFrom);
      if (found != std::string::npos) {
        // The marker stays in the taken text; whatever follows it stays unread for the next step.
        std::string taken = unread_.substr(0, found + marker.size());
        unread_.erase(0, found + marker.size());
        return taken;
      }
      // Only new bytes can complete the marker: never search the same
      // bytes twice, a message can be megabytes long.
      searchFrom = unread_.size() >= marker.size() ? unread_.size() - marker.size() + 1 : 0;
      switch (readMore(until)) {
        case Wait::data:
          break;
        case Wait::timeout:
          why = "nothing more came within the step time-out";
          return std::nullopt;
        case Wait::closed:
          why = "the client closed the connection";
          return std::nullopt;
        case Wait::stopped:
          // An empty reason tells the caller that the stop is no problem of the script.
          why.clear();
          return std::nullopt;
      }
    }
  }

  void silence(milliseconds duration) {
    const auto deadline = PeerClock::now() + duration;
    // Data arriving does not end the silence early; only the deadline, a stop or a close does.
    while (PeerClock::now() < deadline) {
      const Wait wait = readMore(deadline);
      if (wait == Wait::stopped) return;
      if (wait == Wait::closed) {
        // Nothing more can arrive; still keep quiet for the whole time.
        stall(std::chrono::duration_cast<milliseconds>(deadline - PeerClock::now()));
        return;
      }
    }
  }

  // Waits without touching the connection.
  void stall(milliseconds duration) {
    const auto deadline = PeerClock::now() + duration;
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - PeerClock::now()).count();
      if (left <= 0) return;
      // Polls only the stop signal's descriptor, so bytes from the client pile up unread and
      // unrecorded until a later step.
      const net::PollOutcome stop =
          net::pollSocket(peer_.stop_.descriptor(), net::Direction::read, net::kNoSocket, static_cast<int>(left));
      // Ends on the stop signal or on a poll failure other than an interruption; an interrupted
      // poll is tried again with the time that is left.
      if (stop.ready > 0 || (stop.ready < 0 && !stop.interrupted)) return;
    }
  }

  // Records everything until the client closes or the peer stops.
  void hold() {
    for (;;) {
      // The one-hour deadline only bounds each single wait; a timeout just starts the next one.
      const Wait wait = readMore(untilTheClientLeaves());
      if (wait == Wait::closed || wait == Wait::stopped) return;
    }
  }

  // The server's side of the handshake; `why` is empty when the peer is
  // stopping.
  bool startTls(SSL_CTX* context, std::string& why) {
    if (!context) {
      why = "the peer was given no certificate";
      return false;
    }
    // Bytes that came before the handshake fail the step instead of being read as part of the TLS
    // stream.
    if (!unread_.empty()) {
      why = "the client sent \"" + printable(unread_) + "\" before the handshake";
      return false;
    }
    ssl_.reset(SSL_new(context));
    // SSL_set_fd takes the socket as an int.
    if (!ssl_ || SSL_set_fd(ssl_.get(), static_cast<int>(socket_.get())) != 1) {
      why = "no TLS session: " + openSslError();
      return false;
    }
    // The accepted socket is non-blocking, so SSL_accept returns asking to read or to write; the
    // loop waits for that direction and tries again until the step time-out.
    const auto deadline = PeerClock::now() + peer_.stepTimeout_;
    for (;;) {
      const int result = SSL_accept(ssl_.get());
      if (result == 1) return true;
      net::Direction events = net::Direction::read;
      switch (SSL_get_error(ssl_.get(), result)) {
        case SSL_ERROR_WANT_READ:
          break;
        case SSL_ERROR_WANT_WRITE:
          events = net::Direction::write;
          break;
        default:
          why = "the handshake failed: " + openSslError();
          // The failed session is dropped, so later reads and end() use the plain socket.
          ssl_.reset();
          return false;
      }
      switch (waitFor(events, deadline)) {
        case Wait::data:
          continue;
        case Wait::stopped:
          why.clear();
          return false;
        default:
          why = "no handshake within the step time-out";
          return false;
      }
    }
  }

  bool stopping() const {
    return peer_.stop_.raised();
  }

  void end(bool resetConnection) {
    // A reset skips close_notify, and so does a connection the client already closed.
    if (ssl_ && !resetConnection && !closed_) SSL_shutdown(ssl_.get());  // close_notify, once
    ssl_.reset();
    // SO_LINGER has to be set before socket_.reset() below closes the socket.
    if (resetConnection) peer::resetOnClose(socket_.get());
    socket_.reset();
    closed_ = true;
  }

  std::string_view unread() const { return unread_; }

 private:
  // Waits until the socket is ready for `events`, the peer stops or the
  // deadline passes (data: ready).
  Wait waitFor(net::Direction events, PeerClock::time_point deadline) const {
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - PeerClock::now()).count();
      // Polls the socket together with the stop signal, so destroying the peer wakes every waiting
      // thread at once.
      const net::PollOutcome poll = net::pollSocket(socket_.get(), events, peer_.stop_.descriptor(),
                                                    left > 0 ? static_cast<int>(left) : 0);
      if (poll.ready < 0 && poll.interrupted) continue;
      // The stop is checked before readiness, so a stopping peer reports stopped even when data is
      // ready.
      if (peer_.stop_.raised()) return Wait::stopped;
      if (poll.ready <= 0) return Wait::timeout;
      return Wait::data;
    }
  }

  // One read: the byte count; 0 when nothing is there yet (`events` then
  // says what to wait for); -1 when the client is gone.
  long receive(char* buffer, std::size_t size, net::Direction& events) {
    if (!ssl_) {
      const std::ptrdiff_t got = net::receiveSome(socket_.get(), buffer, size);
      if (got > 0) return static_cast<long>(got);
      // A would-block is a retry; an end of stream and other errors give -1.
      if (got < 0 && net::lastSocketFault() == net::SocketFault::retry) return 0;
      return -1;
    }
    std::size_t got = 0;
    // SSL_read_ex can return bytes from OpenSSL's own buffer without touching the socket, which is
    // why readMore checks SSL_pending before polling.
    const int result = SSL_read_ex(ssl_.get(), buffer, size, &got);
    if (result == 1) return static_cast<long>(got);
    return tlsRetry(result, events) ? 0 : -1;
  }

  // One write, with the same results as receive().
  long transmit(std::string_view bytes, net::Direction& events) {
    if (!ssl_) {
      const std::ptrdiff_t sent = net::sendSome(socket_.get(), bytes.data(), bytes.size());
      if (sent > 0) return static_cast<long>(sent);
      if (sent < 0 && net::lastSocketFault() == net::SocketFault::retry) return 0;
      return -1;
    }
    std::size_t sent = 0;
    const int result = SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &sent);
    if (result == 1) return static_cast<long>(sent);
    return tlsRetry(result, events) ? 0 : -1;
  }

  // True when a TLS call only has to wait and be made again.
  bool tlsRetry(int result, net::Direction& events) {
    switch (SSL_get_error(ssl_.get(), result)) {
      case SSL_ERROR_WANT_READ:
        events = net::Direction::read;
        return true;
      case SSL_ERROR_WANT_WRITE:
        events = net::Direction::write;
        return true;
      default:
        // Clears this thread's OpenSSL error queue so the failure does not show up in a later
        // error message.
        ERR_clear_error();
        return false;
    }
  }

  // Keeps every byte in unread_ for the steps and splits complete lines off for the record.
  // Example: "EHLO a\r\nMA", then "IL\r\n" records "EHLO a" and later "MAIL", each stamped with
  // the time of the read that completed it.
  void take(std::string_view bytes) {
    unread_.append(bytes);
    std::vector<ReceivedLine> lines;
    const auto now = PeerClock::now();
    std::string_view rest = bytes;
    for (auto lf = rest.find('\n'); lf != std::string_view::npos; lf = rest.find('\n')) {
      partialLine_.append(rest.substr(0, lf));
      rest.remove_prefix(lf + 1);
      // Only a CR right before the LF is dropped, even one that came in the previous read.
      if (!partialLine_.empty() && partialLine_.back() == '\r') partialLine_.pop_back();
      lines.push_back({std::exchange(partialLine_, {}), now});
    }
    partialLine_.append(rest);
    // Every line from one read carries the same time stamp.
    peer_.record(index_, bytes, std::move(lines));
  }

  Impl& peer_;
  std::size_t index_;
  OwnedSocket socket_;
  SslPtr ssl_;               // after startTls()
  std::string unread_;       // received, not yet taken by a step
  std::string partialLine_;  // the start of a line whose LF has not come yet
  bool closed_ = false;
};

// The TLS context, the listener and the stop signal are all ready before the accepting thread
// starts, so a throw here leaves no thread to join.
ScriptedPeer::Impl::Impl(const PeerOptions& options) : stepTimeout_(options.stepTimeout) {
  if (options.certificate) tlsContext_ = makeServerContext(*options.certificate);
  const peer::Listener listener = peer::listenOnLoopback(options.receiveBufferBytes);
  listener_ = OwnedSocket(listener.socket);
  port_ = listener.port;
  if (stop_.descriptor() == net::kNoSocket) throw std::runtime_error("scripted peer: no stop signal");

  acceptor_ = std::thread(&Impl::acceptLoop, this);
}

// Raising the stop signal first wakes the acceptor and every handler from their polls. The
// acceptor is joined before handlers_ is read, since only the acceptor adds to that vector.
ScriptedPeer::Impl::~Impl() {
  // The signal stays readable from now on: every wait of every thread sees it.
  stop_.raise();
  acceptor_.join();
  for (auto& handler : handlers_) handler.join();
}

// A connection accepted before its script was added gets none and is recorded as a problem.
void ScriptedPeer::Impl::addConnection(PeerScript script) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(script));
}

// True when the first `connections` connections exist and each has ended its script; false when
// `timeout` passes first. Later connections are not looked at: with three accepted and connections
// 2, ended 0 and 1 give true.
bool ScriptedPeer::Impl::waitUntilScriptsEnded(std::size_t connections, milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    if (connections_.size() < connections) return false;
    for (std::size_t i = 0; i < connections; ++i)
      if (!connections_[i].scriptEnded) return false;
    return true;
  });
}

std::size_t ScriptedPeer::Impl::connectionCount() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

PeerConnection ScriptedPeer::Impl::connection(std::size_t index) const {
  std::lock_guard lock(mutex_);
  // An index past the end gives an empty record instead of throwing.
  if (index >= connections_.size()) return {};
  return connections_[index];
}

std::vector<std::string> ScriptedPeer::Impl::problems() const {
  std::lock_guard lock(mutex_);
  return problems_;
}

void ScriptedPeer::Impl::acceptLoop() {
  for (;;) {
    // Waits without a time limit; only the listener or the stop signal wakes it.
    const net::PollOutcome poll = net::pollSocket(listener_.get(), net::Direction::read, stop_.descriptor(), -1);
    if (poll.ready < 0) {
      if (poll.interrupted) continue;
      // A poll failure other than an interruption ends accepting for good.
      return;
    }
    if (stop_.raised()) return;
    OwnedSocket socket(peer::acceptConnection(listener_.get()));
    // A failed accept is passed over, and the loop waits again.
    if (socket.get() == net::kNoSocket) continue;

    std::optional<PeerScript> script;
    std::size_t index = 0;
    {
      std::lock_guard lock(mutex_);
      index = connections_.size();
      // The record exists before any handler runs, so record() and the mark calls can index it.
      connections_.emplace_back().acceptedAt = PeerClock::now();
      if (!scripts_.empty()) {
        script = std::move(scripts_.front());
        scripts_.pop_front();
      } else {
        // Marked ended at once so waits are not held up by it; the socket closes when `socket`
        // leaves scope.
        connections_.back().scriptEnded = true;
        problems_.push_back("connection " + std::to_string(index) + ": not expected (no script left)");
      }
    }
    changed_.notify_all();
    // The handler thread takes the socket and the script; it is joined only in the destructor.
    if (script) handlers_.emplace_back(&Impl::serve, this, index, std::move(socket), std::move(*script));
  }
}

void ScriptedPeer::Impl::serve(std::size_t index, OwnedSocket socket, PeerScript script) {
  // Runs the steps in order; a failed step breaks off, closing the connection the orderly way and
  // marking the script ended. After the last step the script counts as ended, but the connection
  // stays open and recording until the client leaves or the peer stops.
  Session session(*this, index, std::move(socket));
  const auto& steps = script.steps();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    // A failed step ends the connection, so the client does not wait for
    // replies that will never come; a stopping peer ends it quietly.
    auto breakOff = [&](const std::string& why) {
      // A problem is recorded only with a reason and while the peer is not stopping; an empty
      // reason comes from a stop.
      if (!why.empty() && !session.stopping())
        addProblem("connection " + std::to_string(index) + ", step " + std::to_string(i) + " (" + describe(step) +
                   "): " + why);
      session.end(false);
      markScriptEnded(index);
    };
    switch (step.kind) {
      case PeerScript::Step::Kind::send:
        if (!session.sendAll(step.text)) return breakOff("the client did not take the bytes");
        break;
      case PeerScript::Step::Kind::expect: {
        std::string why;
        // Takes exactly one line through its LF and compares the line's start with the prefix, so
        // an empty prefix matches any line; "EHLO " matches "EHLO host\r\n".
        auto line = session.takeThrough("\n", why);
        // An empty reason means a stop; it is passed on empty, so no problem is recorded.
        if (!line) return breakOff(why.empty() ? why : why + "; unread: \"" + printable(session.unread()) + "\"");
        if (line->compare(0, step.text.size(), step.text) != 0)
          return breakOff("the client sent \"" + printable(*line) + "\"");
        break;
      }
      case PeerScript::Step::Kind::receiveUntil: {
        std::string why;
        if (!session.takeThrough(step.text, why))
          return breakOff(why.empty() ? why : why + "; unread: \"" + printable(session.unread()) + "\"");
        break;
      }
      case PeerScript::Step::Kind::silence:
        session.silence(step.duration);
        break;
      case PeerScript::Step::Kind::trickle:
        // A client that gives up on the trickle is what it is for.
        for (const char byte : step.text) {
          // Ends on a stop or when a byte cannot be sent; either way the connection ends
          // afterwards, and no step after a trickle is run.
          if (session.stopping() || !session.sendAll(std::string(1, byte))) break;
          session.silence(step.duration);
        }
        session.end(false);
        markScriptEnded(index);
        return;
      case PeerScript::Step::Kind::stall:
        session.stall(step.duration);
        break;
      case PeerScript::Step::Kind::startTls: {
        std::string why;
        if (!session.startTls(tlsContext_.get(), why)) return breakOff(why);
        break;
      }
      case PeerScript::Step::Kind::serveTransactions: {
        std::string why;
        if (!serveTransactions(session, why)) return breakOff(why);
        // Serving transactions ends the script; no later step is run.
        markScriptEnded(index);
        return;
      }
      case PeerScript::Step::Kind::close:
      case PeerScript::Step::Kind::reset:
        // reset ends with RST and close ends the orderly way; no step after either is run.
        session.end(step.kind == PeerScript::Step::Kind::reset);
        markScriptEnded(index);
        return;
    }
  }
  // Marked before hold(), so waitUntilScriptsEnded can return while the connection stays open.
  markScriptEnded(index);
  session.hold();
}

// Answers like a minimal accepting SMTP server until QUIT, until the client leaves or until the
// peer stops. The verb is the line's first four characters in upper case: MAIL, RCPT, RSET, NOOP,
// HELO and EHLO get 250, DATA takes the message up to CRLF.CRLF and gets 250, and anything else
// gets 502.
bool ScriptedPeer::Impl::serveTransactions(Session& session, std::string& why) {
  for (;;) {
    // A client that leaves or a peer that stops ends the service; neither
    // is a problem of the script.
    std::string gone;
    // No time-out per command; the wait lasts until the client leaves.
    const auto line = session.takeThrough("\n", gone, untilTheClientLeaves());
    if (!line) return true;
    // "quit" and "QUIT now" both give QUIT; a line shorter than four characters keeps its CR or LF
    // and matches no verb, so it gets 502.
    std::string verb = line->substr(0, 4);
    for (auto& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (verb == "QUIT") {
      session.sendAll("221 2.0.0 bye\r\n");
      session.end(false);
      return true;
    }
    std::string reply = "502 5.5.1 not served here\r\n";
    if (verb == "MAIL" || verb == "RCPT" || verb == "RSET" || verb == "NOOP" || verb == "HELO" || verb == "EHLO") {
      reply = "250 2.0.0 ok\r\n";
    } else if (verb == "DATA") {
      if (!session.sendAll("354 go ahead\r\n")) return true;
      // The message has to come within the step time-out; only a time-out counts as a problem, not
      // a client closing or a stop.
      if (!session.takeThrough("\r\n.\r\n", why)) {
        if (why == "the client closed the connection") why.clear();
        return why.empty();
      }
      reply = "250 2.0.0 queued\r\n";
    }
    // A failed write means the client left, which ends the service without a problem.
    if (!session.sendAll(reply)) return true;
  }
}

// Called from handler threads; the index stays valid because entries are only appended.
void ScriptedPeer::Impl::record(std::size_t index, std::string_view bytes, std::vector<ReceivedLine> lines) {
  std::lock_guard lock(mutex_);
  auto& connection = connections_[index];
  connection.received.append(bytes);
  for (auto& line : lines) connection.lines.push_back(std::move(line));
}

void ScriptedPeer::Impl::markClosedByClient(std::size_t index) {
  {
    std::lock_guard lock(mutex_);
    connections_[index].closedByClient = true;
  }
  changed_.notify_all();
}

void ScriptedPeer::Impl::markScriptEnded(std::size_t index) {
  {
    std::lock_guard lock(mutex_);
    connections_[index].scriptEnded = true;
  }
  changed_.notify_all();
}

void ScriptedPeer::Impl::addProblem(std::string problem) {
  std::lock_guard lock(mutex_);
  problems_.push_back(std::move(problem));
}

// No certificate, and the system's default receive buffer.
ScriptedPeer::ScriptedPeer(milliseconds stepTimeout) : ScriptedPeer(PeerOptions{stepTimeout, std::nullopt, 0}) {}

// Starts listening and accepting; throws std::runtime_error when the listener or the TLS set-up
// fails.
ScriptedPeer::ScriptedPeer(const PeerOptions& options) : impl_(std::make_unique<Impl>(options)) {}

// Defined here, where Impl is complete, so the unique_ptr can delete it; destruction stops and
// joins every thread.
ScriptedPeer::~ScriptedPeer() = default;

int ScriptedPeer::port() const { return impl_->port(); }

void ScriptedPeer::addConnection(PeerScript script) { impl_->addConnection(std::move(script)); }

bool ScriptedPeer::waitUntilScriptsEnded(std::size_t connections, milliseconds timeout) const {
  return impl_->waitUntilScriptsEnded(connections, timeout);
}

std::size_t ScriptedPeer::connectionCount() const { return impl_->connectionCount(); }

PeerConnection ScriptedPeer::connection(std::size_t index) const { return impl_->connection(index); }

// The texts of one connection's lines without their time stamps; empty for an unknown index.
std::vector<std::string> ScriptedPeer::lines(std::size_t index) const {
  std::vector<std::string> texts;
  for (auto& line : connection(index).lines) texts.push_back(std::move(line.text));
  return texts;
}

std::vector<std::string> ScriptedPeer::problems() const { return impl_->problems(); }

// Counts the lines that begin with `prefix`; an empty prefix counts every line.
std::size_t linesStartingWith(const std::vector<std::string>& lines, std::string_view prefix) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); }));
}

}  // namespace vusk::test
