#include "fault_dialogue.h"

#include <chrono>

#include "protocol/peer_scripts.h"

namespace vusk::faults {
namespace {

using namespace std::chrono_literals;
using mail::protocol::kLoginNameBase64;
using mail::protocol::kPasswordBase64;
using mail::protocol::kPlainTokenBase64;
using test::PeerScript;

// Longer than any cell: a stalled server stays so until the peer goes.
constexpr std::chrono::milliseconds kStallFor = 60s;

// One exchange of the dialogue: what the server waits for from the client
// (nothing for the greeting and the handshake), then its healthy answer.
struct Exchange {
  Step step;
  PeerScript fromClient;
  PeerScript answer;
};

bool usesPlain(Step step) { return step == Step::authPlain || step == Step::authPlainToken; }

std::vector<Exchange> logInExchanges(Transport transport, bool plainMechanism) {
  const std::string authLine = plainMechanism ? "250 AUTH PLAIN\r\n" : "250 AUTH LOGIN\r\n";
  std::vector<Exchange> exchanges;
  if (transport == Transport::implicit) exchanges.push_back({Step::handshake, {}, PeerScript().startTls()});
  exchanges.push_back({Step::greeting, {}, PeerScript().send("220 peer.test ESMTP ready\r\n")});
  if (transport == Transport::starttls) {
    exchanges.push_back({Step::ehlo, PeerScript().expect("EHLO "), PeerScript().send("250-peer.test\r\n250 STARTTLS\r\n")});
    exchanges.push_back({Step::starttls, PeerScript().expect("STARTTLS"), PeerScript().send("220 2.0.0 go ahead\r\n")});
    exchanges.push_back({Step::handshake, {}, PeerScript().startTls()});
    exchanges.push_back({Step::ehloOverTls, PeerScript().expect("EHLO "), PeerScript().send("250-peer.test\r\n" + authLine)});
  } else {
    exchanges.push_back({Step::ehlo, PeerScript().expect("EHLO "), PeerScript().send("250-peer.test\r\n" + authLine)});
  }
  if (plainMechanism) {
    exchanges.push_back({Step::authPlain, PeerScript().expect("AUTH PLAIN"), PeerScript().send("334 \r\n")});
    exchanges.push_back(
        {Step::authPlainToken, PeerScript().expect(kPlainTokenBase64), PeerScript().send("235 2.7.0 accepted\r\n")});
  } else {
    exchanges.push_back({Step::authLogin, PeerScript().expect("AUTH LOGIN"), PeerScript().send("334 VXNlcm5hbWU6\r\n")});
    exchanges.push_back(
        {Step::authLoginName, PeerScript().expect(kLoginNameBase64), PeerScript().send("334 UGFzc3dvcmQ6\r\n")});
    exchanges.push_back(
        {Step::authLoginPassword, PeerScript().expect(kPasswordBase64), PeerScript().send("235 2.7.0 accepted\r\n")});
  }
  return exchanges;
}

// One message to two recipients, with an attachment; then QUIT.
std::vector<Exchange> messageExchanges() {
  return {
      {Step::mailFrom, PeerScript().expect("MAIL FROM:<"), PeerScript().send("250 2.1.0 ok\r\n")},
      {Step::firstRcptTo, PeerScript().expect("RCPT TO:<"), PeerScript().send("250 2.1.5 ok\r\n")},
      {Step::secondRcptTo, PeerScript().expect("RCPT TO:<"), PeerScript().send("250 2.1.5 ok\r\n")},
      {Step::data, PeerScript().expect("DATA"), PeerScript().send("354 go ahead\r\n")},
      {Step::midData, PeerScript().receiveUntil(std::string(kMidDataMarker)), {}},
      {Step::finalDot, PeerScript().receiveUntil("\r\n.\r\n"), PeerScript().send("250 2.0.0 queued\r\n")},
      {Step::quit, PeerScript().expect("QUIT"), PeerScript().send("221 2.0.0 bye\r\n")},
  };
}

std::vector<Exchange> wholeDialogue(Transport transport, bool plainMechanism) {
  auto exchanges = logInExchanges(transport, plainMechanism);
  for (auto& exchange : messageExchanges()) exchanges.push_back(std::move(exchange));
  return exchanges;
}

// The server's side of the fault, once the client's part of the step has
// come.
PeerScript faultAt(const FaultCell& cell) {
  PeerScript script;
  switch (cell.fault) {
    case Fault::close:
      return script.close();
    case Fault::stall:
      return script.stall(kStallFor);
    case Fault::garbage:
      script.send(std::string(kGarbage));
      break;
    case Fault::transient:
      script.send(std::string(kTransientReply));
      break;
    case Fault::permanent:
      script.send(std::string(kPermanentReply));
      break;
    case Fault::nul:
      return script.send(std::string(1, '\0')).close();
    case Fault::trickle:
      return script.trickle(std::string(kTrickleBytes, 'x'), kTricklePause);
  }
  // After a reply in the middle of the data the client closes the
  // connection without the final dot; what it still writes is recorded.
  if (cell.step == Step::midData) return script;
  return script.serveTransactions();
}

}  // namespace

std::string_view nameOf(Transport transport) {
  switch (transport) {
    case Transport::plain:
      return "Plain";
    case Transport::starttls:
      return "Starttls";
    case Transport::implicit:
      return "Implicit";
  }
  return "?";
}

std::string_view nameOf(Step step) {
  switch (step) {
    case Step::greeting:
      return "Greeting";
    case Step::handshake:
      return "Handshake";
    case Step::ehlo:
      return "Ehlo";
    case Step::starttls:
      return "Starttls";
    case Step::ehloOverTls:
      return "EhloOverTls";
    case Step::authLogin:
      return "AuthLogin";
    case Step::authLoginName:
      return "AuthLoginName";
    case Step::authLoginPassword:
      return "AuthLoginPassword";
    case Step::authPlain:
      return "AuthPlain";
    case Step::authPlainToken:
      return "AuthPlainToken";
    case Step::mailFrom:
      return "MailFrom";
    case Step::firstRcptTo:
      return "FirstRcptTo";
    case Step::secondRcptTo:
      return "SecondRcptTo";
    case Step::data:
      return "Data";
    case Step::midData:
      return "MidData";
    case Step::finalDot:
      return "FinalDot";
    case Step::quit:
      return "Quit";
  }
  return "?";
}

std::string_view nameOf(Fault fault) {
  switch (fault) {
    case Fault::close:
      return "Close";
    case Fault::stall:
      return "Stall";
    case Fault::garbage:
      return "Garbage";
    case Fault::transient:
      return "Reply4xx";
    case Fault::permanent:
      return "Reply5xx";
    case Fault::nul:
      return "Nul";
    case Fault::trickle:
      return "Trickle";
  }
  return "?";
}

std::string cellName(const FaultCell& cell) {
  return std::string(nameOf(cell.transport)) + "_" + std::string(nameOf(cell.step)) + "_" +
         std::string(nameOf(cell.fault));
}

Phase phaseOf(Step step) {
  if (step == Step::quit) return Phase::quit;
  return step >= Step::mailFrom ? Phase::message : Phase::logIn;
}

std::vector<FaultCell> allFaultCells() {
  std::vector<FaultCell> cells;
  for (const Transport transport : {Transport::plain, Transport::starttls, Transport::implicit}) {
    // The steps of this transport's dialogue, in order, with the two of
    // AUTH PLAIN beside those of AUTH LOGIN.
    std::vector<Step> steps;
    for (const auto& exchange : wholeDialogue(transport, false)) {
      steps.push_back(exchange.step);
      if (exchange.step == Step::authLoginPassword) steps.insert(steps.end(), {Step::authPlain, Step::authPlainToken});
    }
    for (const Step step : steps)
      for (const Fault fault : kAllFaults) {
        // In place of a handshake there is no reply to give.
        if (step == Step::handshake && (fault == Fault::transient || fault == Fault::permanent)) continue;
        cells.push_back({transport, step, fault});
      }
  }
  return cells;
}

test::PeerScript faultyConnection(const FaultCell& cell) {
  PeerScript script;
  for (auto& exchange : wholeDialogue(cell.transport, usesPlain(cell.step))) {
    script.append(exchange.fromClient);
    if (exchange.step == cell.step) return script.append(faultAt(cell));
    script.append(exchange.answer);
  }
  return script;  // not reached: every cell's step is in its dialogue
}

test::PeerScript healthyConnection(Transport transport) {
  PeerScript script;
  for (auto& exchange : wholeDialogue(transport, false)) script.append(exchange.fromClient).append(exchange.answer);
  return script;
}

}  // namespace vusk::faults
