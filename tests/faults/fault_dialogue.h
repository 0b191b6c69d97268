#pragma once

// The fault matrix: one SMTP dialogue, the step at which the server
// misbehaves and how, over each kind of connection; the server's side as
// scripts for the scripted peer, and what the client must make of it.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "support/scripted_peer.h"

namespace vusk::faults {

enum class Transport { plain, starttls, implicit };

// Every point of one submission's dialogue at which the server can fail.
enum class Step {
  greeting,
  handshake,    // the TLS handshake (implicit TLS: before the greeting)
  ehlo,
  starttls,     // the reply to STARTTLS
  ehloOverTls,  // the EHLO said again once TLS is up
  authLogin,    // AUTH LOGIN: the command, the name, the password
  authLoginName,
  authLoginPassword,
  authPlain,  // AUTH PLAIN: the command, the token
  authPlainToken,
  mailFrom,
  firstRcptTo,
  secondRcptTo,
  data,
  midData,  // while the attachment's content is being written
  finalDot,
  quit,
};

enum class Fault {
  close,      // the server closes the connection
  stall,      // the server hangs: neither reads nor writes
  garbage,    // bytes that are no SMTP reply
  transient,  // a 4xx reply
  permanent,  // a 5xx reply
  nul,        // a NUL byte alone, then the server closes
  trickle,    // a byte at a time, never ending the line
};

// The faults in the order the matrix lists them.
inline constexpr Fault kAllFaults[] = {Fault::close,     Fault::stall, Fault::garbage, Fault::transient,
                                       Fault::permanent, Fault::nul,   Fault::trickle};

// Where a step falls: in the log-in (connectSmtpServer), in a message
// (sendMail) or in the closing QUIT (disconnectSmtpServer).
enum class Phase { logIn, message, quit };

struct FaultCell {
  Transport transport;
  Step step;
  Fault fault;
};

std::string_view nameOf(Transport transport);
std::string_view nameOf(Step step);
std::string_view nameOf(Fault fault);
// "Starttls_AuthLoginName_Stall"
std::string cellName(const FaultCell& cell);

Phase phaseOf(Step step);

// Every meaningful cell: steps that a transport does not have (STARTTLS on
// an implicit-TLS connection, any handshake on a plain one) and replies
// where TLS expects a handshake are left out.
std::vector<FaultCell> allFaultCells();

// The bytes of the garbage fault: no reply line, as the fourth byte is no
// blank, and no CR LF inside a reply.
inline constexpr std::string_view kGarbage = "garbage\xff\xfe no reply\r\n";
inline constexpr std::string_view kTransientReply = "451 4.3.0 fault: try again later\r\n";
inline constexpr std::string_view kTransientText = "4.3.0 fault: try again later";
inline constexpr std::string_view kPermanentReply = "554 5.7.1 fault: refused\r\n";
inline constexpr std::string_view kPermanentText = "5.7.1 fault: refused";

// The trickle: one byte after each pause, so that the server is never
// silent for a whole reply time-out, for as long as the test may need.
inline constexpr std::chrono::milliseconds kTricklePause{50};
inline constexpr int kTrickleBytes = 200;

// What the server waits for before its fault in the middle of the data:
// the attachment's part head has come, its content is under way.
inline constexpr std::string_view kMidDataMarker = "Content-Disposition: attachment";

// The first connection of a cell: the whole dialogue as a healthy server
// gives it, up to the cell's step, then its fault; where the fault leaves
// the session usable (a reply the client can read), the server goes on
// serving transactions.
test::PeerScript faultyConnection(const FaultCell& cell);

// A connection on which everything goes well: the log-in over `transport`,
// one message to two recipients, QUIT.
test::PeerScript healthyConnection(Transport transport);

}  // namespace vusk::faults
