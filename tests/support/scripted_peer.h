#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_certificates.h"

namespace vusk::test {

using PeerClock = std::chrono::steady_clock;

// What a ScriptedPeer does on one connection: its steps, played in order.
//
//   PeerScript()
//       .send("220 peer ready\r\n")
//       .expect("EHLO ", "250 AUTH LOGIN\r\n")
//       .expect("AUTH LOGIN", "535 5.7.8 refused\r\n")
//       .expect("QUIT", "221 bye\r\n");
//
// A step that waits for the client (expect, receiveUntil) gives up after the
// peer's step time-out. When a step fails (time-out, a line that does not
// match, the client closing), the peer records a problem and closes the
// connection, so a client waiting for a reply is not left hanging. After the
// last step the connection stays open and everything the client sends is
// still recorded, until the client closes it or the peer is destroyed.
//
// With a certificate given to the peer (PeerOptions), startTls() runs the
// server's side of a TLS handshake and every later byte goes through TLS:
// as the first step it gives implicit TLS, after a "220" to STARTTLS it
// gives STARTTLS.
class PeerScript {
 public:
  struct Step {
    enum class Kind { send, expect, receiveUntil, silence, trickle, close, reset, startTls, stall, serveTransactions };
    Kind kind;
    std::string text;  // bytes to send, line prefix or marker
    std::chrono::milliseconds duration{0};
  };

  // Sends the bytes as they are (nothing is added: write the CR LF).
  PeerScript& send(std::string bytes);
  // Reads the next line (up to LF) and checks that it begins with `prefix`.
  PeerScript& expect(std::string prefix);
  // expect(prefix), then send(reply).
  PeerScript& expect(std::string prefix, std::string reply);
  // Reads until the client's bytes hold `marker` (for example the final
  // "\r\n.\r\n" of the message data) and takes everything up to it.
  PeerScript& receiveUntil(std::string marker);
  // Says nothing for the time given; what the client sends meanwhile is
  // recorded and left for the next step. Also the pause between the pieces
  // of a reply sent in several parts.
  PeerScript& silence(std::chrono::milliseconds duration);
  // Sends the bytes one at a time with a pause after each, as a server
  // that never finishes its reply; stops quietly when the client goes.
  // Ends the script.
  PeerScript& trickle(std::string bytes, std::chrono::milliseconds pause);
  // Ends the connection with an orderly close (FIN). Ends the script.
  PeerScript& close();
  // Ends the connection with a reset (RST), so the client's next read or
  // write fails. Ends the script.
  PeerScript& reset();
  // The server's side of a TLS handshake (needs PeerOptions::certificate).
  PeerScript& startTls();
  // Neither reads nor writes for the time given, or until the peer is
  // destroyed: a server that hangs. Unlike silence(), nothing the client
  // sends is taken, so a client writing much soon blocks.
  PeerScript& stall(std::chrono::milliseconds duration);
  // From here on answers as a server that accepts everything: MAIL, RCPT,
  // RSET, NOOP, HELO and EHLO with 250, DATA with 354 and, once the data's
  // "\r\n.\r\n" has come, 250; QUIT with 221 and a close; other commands
  // with 502. Runs until the client closes or quits; ends the script.
  PeerScript& serveTransactions();

  // Appends the steps of `more`, so common openings can be shared.
  PeerScript& append(const PeerScript& more);

  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

// One line the client sent, without its line end, and when it arrived.
struct ReceivedLine {
  std::string text;
  PeerClock::time_point at;
};

// What happened on one accepted connection.
struct PeerConnection {
  PeerClock::time_point acceptedAt;
  std::string received;             // every byte the client sent, in order
  std::vector<ReceivedLine> lines;  // the same, cut at each LF (CR LF or LF removed)
  bool scriptEnded = false;         // played to its end, or broken off by a problem
  bool closedByClient = false;      // the client closed its side
};

inline constexpr std::chrono::milliseconds kDefaultPeerStepTimeout{5000};

struct PeerOptions {
  std::chrono::milliseconds stepTimeout = kDefaultPeerStepTimeout;
  // The server certificate and key that startTls() presents.
  std::optional<CertificateFiles> certificate;
  // The receive buffer of each accepted connection, in bytes; 0 leaves the
  // system's own, which grows with the reading. A small one makes a
  // client's large write block soon after a stall().
  int receiveBufferBytes = 0;
};

// A minimal SMTP server for tests: listens on 127.0.0.1 on a free port,
// plays one script per accepted connection (the first script on the first
// connection, and so on) and records what each client sent.
//
// It runs on threads of its own (one accepting, one per connection); every
// member function may be called from the test's thread while it runs. A
// connection beyond the scripts given is recorded as a problem and closed at
// once. The destructor stops everything and closes every connection.
//
// A client that closes with QUIT waits its reply time-out for a 221 that no
// script gives, unless the peer is gone by then: end the script with
// expect("QUIT", "221 ...\r\n"), or destroy the peer first (declare it
// after the client).
class ScriptedPeer {
 public:
  static constexpr std::chrono::milliseconds kDefaultStepTimeout = kDefaultPeerStepTimeout;

  explicit ScriptedPeer(std::chrono::milliseconds stepTimeout = kDefaultStepTimeout);
  explicit ScriptedPeer(const PeerOptions& options);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  int port() const;

  // Queues the script for the next connection still to be accepted.
  void addConnection(PeerScript script);

  // Waits until at least `connections` connections were accepted and the
  // scripts of the first `connections` have ended; false after `timeout`.
  bool waitUntilScriptsEnded(std::size_t connections,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) const;

  std::size_t connectionCount() const;
  // A copy of what is known so far about connection `index` (0 is the first).
  PeerConnection connection(std::size_t index) const;
  // The texts of the lines received on connection `index`.
  std::vector<std::string> lines(std::size_t index) const;
  // Scripts not followed by the client, one description each (connections
  // and steps counted from 0); empty when every step so far went as written.
  std::vector<std::string> problems() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// How many of `lines` (as ScriptedPeer::lines gives them) begin with `prefix`.
std::size_t linesStartingWith(const std::vector<std::string>& lines, std::string_view prefix);

}  // namespace vusk::test
