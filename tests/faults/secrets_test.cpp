// The password and the credentials sent in the AUTH exchange never reach a
// reason, a detail or a text of the window, also when a server echoes them
// in its replies. (What the relay keeps: secrets_relay_test.cpp.)

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "mail/smtp/smtp_connection.h"
#include "protocol/peer_scripts.h"
#include "secret_forms.h"
#include "support/fake_window_port.h"
#include "support/temp_folder.h"
#include "wording/describe.h"
#include "workflow/workflow.h"

namespace vusk::faults {
namespace {

using namespace mail::protocol;
using test::FakeWindowPort;
using test::PeerScript;

constexpr int kReplyTimeoutMs = 300;

const SecretForms kPeerSecrets{kPassword, kPasswordBase64, kPlainTokenBase64};

// What an echoing server puts in its refusals: the name and the password of
// AUTH LOGIN, the AUTH PLAIN token, and the password itself.
const std::string kEcho =
    "you sent " + kLoginNameBase64 + " " + kPasswordBase64 + " and " + kPlainTokenBase64 + " (" + kPassword + ")";

PeerScript loginOffering(const std::string& mechanism) {
  return greeting().expect("EHLO ", "250-peer.test\r\n250 AUTH " + mechanism + "\r\n");
}

PeerScript loginAnswered(const std::string& lastAnswer) {
  return loginOffering("LOGIN")
      .expect("AUTH LOGIN", "334 VXNlcm5hbWU6\r\n")
      .expect(kLoginNameBase64, "334 UGFzc3dvcmQ6\r\n")
      .expect(kPasswordBase64)
      .send(lastAnswer);
}

PeerScript plainAnswered(const std::string& lastAnswer) {
  return loginOffering("PLAIN").expect("AUTH PLAIN", "334 \r\n").expect(kPlainTokenBase64).send(lastAnswer);
}

// The server's side of a message to two recipients whose `refusedStep`
// ("MAIL FROM:" or "RCPT TO:", the second one) is answered with `refusal`.
PeerScript messageRefusedAt(const std::string& refusedStep, const std::string& refusal) {
  PeerScript script = loginAnswered("235 2.7.0 accepted\r\n");
  if (refusedStep == "MAIL FROM:") return script.expect("MAIL FROM:").send(refusal).serveTransactions();
  return script.expect("MAIL FROM:", "250 ok\r\n").expect("RCPT TO:", "250 ok\r\n").expect("RCPT TO:").send(refusal)
      .serveTransactions();
}

struct EchoCase {
  const char* name;
  PeerScript server;
  bool refusedAtLogIn;  // else the message is refused
};

void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

std::vector<EchoCase> echoCases() {
  return {
      {"AuthLoginRefusal", loginAnswered("535 5.7.8 " + kEcho + "\r\n").serveTransactions(), true},
      {"AuthLoginChallengeEchoesTheName",
       loginOffering("LOGIN")
           .expect("AUTH LOGIN", "334 VXNlcm5hbWU6\r\n")
           .expect(kLoginNameBase64, "535 5.7.8 " + kEcho + "\r\n")
           .serveTransactions(),
       true},
      {"AuthPlainRefusal", plainAnswered("535 5.7.8 " + kEcho + "\r\n").serveTransactions(), true},
      {"AuthPlainRefusalWithoutLineEnd", plainAnswered("535 5.7.8 " + kEcho), true},
      {"MailFromRefusal", messageRefusedAt("MAIL FROM:", "550 5.7.1 " + kEcho + "\r\n"), false},
      {"RcptToRefusal", messageRefusedAt("RCPT TO:", "550 5.7.1 " + kEcho + "\r\n"), false},
      // A reply that never ends its line is no reply; its bytes stay with
      // the outcome.
      {"RcptToRefusalWithoutLineEnd", messageRefusedAt("RCPT TO:", "550 5.7.1 " + kEcho), false},
  };
}

class EchoingServer : public testing::TestWithParam<EchoCase> {
 protected:
  bool connect() {
    return smtp.connectSmtpServer(kPlainTcp, kHost, peer.port(), kLoginName, kPassword, kReplyTimeoutMs).succeeded();
  }

  mail::SmtpConnection smtp;
  test::ScriptedPeer peer;
};

TEST_P(EchoingServer, ReasonsAndDetailsHoldNoSecret) {
  peer.addConnection(GetParam().server);
  if (GetParam().refusedAtLogIn) {
    EXPECT_FALSE(connect());
  } else {
    ASSERT_TRUE(connect());
    const std::string result = wording::describe(
        smtp.sendMail({.subject = "subject", .body = "body", .to = "a@example.net;b@example.net;", .sender = kSender}));
    EXPECT_NO_SECRET(result, kPeerSecrets);
    EXPECT_NO_SECRET(smtp.lastOutcome().text, kPeerSecrets);
    // The server's text is still there, with the secrets blotted out.
    EXPECT_NE(smtp.lastOutcome().text.find("you sent " + kLoginNameBase64 + " ********"), std::string::npos)
        << smtp.lastOutcome().text;
  }
  EXPECT_NO_SECRET(wording::describe(smtp.lastOutcome()), kPeerSecrets);
  EXPECT_NO_SECRET(smtp.lastDetail(), kPeerSecrets);
}

INSTANTIATE_TEST_SUITE_P(Faults, EchoingServer, testing::ValuesIn(echoCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// What the window shows of an echoing server's refusal.
TEST(EchoingServerThroughTheWindow, MessageBoxAndStatusHoldNoSecret) {
  mail::SmtpConnection smtp;
  test::ScriptedPeer peer;
  peer.addConnection(messageRefusedAt("RCPT TO:", "550 5.7.1 " + kEcho + "\r\n"));
  ASSERT_TRUE(smtp.connectSmtpServer(kPlainTcp, kHost, peer.port(), kLoginName, kPassword, kReplyTimeoutMs));
  FakeWindowPort window;
  workflow::WorkflowSettings settings;
  settings.submissionMailbox = kLoginName;
  vendors::MailboxOverrides mailboxes;
  for (int row = 1; row <= vendors::kVendorCount; ++row)
    mailboxes.sample[row - 1] = "vendor" + std::to_string(row) + "@av.test";
  settings.mailboxes = vendors::VendorMailboxes(mailboxes);
  workflow::Workflow workflow(window, smtp, settings);
  const test::TempFolder folder;
  const auto file = folder.path() / "sample.zip";
  std::ofstream(file) << "sample";
  for (const int row : {1, 2}) {
    window.clickVendorBox(row);
    workflow.toggleVendor(row);
  }
  window.setPath(file.string());
  window.typeReplyAddress("me@user.test");
  workflow.sendSubmission();
  workflow.waitForWorkers();

  const auto events = window.events();
  ASSERT_EQ(events.size(), 3u);  // sending, the result box, failed
  EXPECT_NE(events[1].text.find("********"), std::string::npos) << events[1].text;
  for (const auto& event : events) EXPECT_NO_SECRET(event.text, kPeerSecrets);
}

}  // namespace
}  // namespace vusk::faults
