// vusk-send against servers that misbehave in ways no real server should:
// the outcome it prints and its exit status never claim more than the
// server's answer to the final dot, and nothing the server says reaches
// the terminal raw.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "text/utf8.h"
#include "protocol/peer_scripts.h"
#include "send_command.h"
#include "support/scripted_peer.h"
#include "support/temp_folder.h"

namespace vusk::test {
namespace {

using namespace std::chrono_literals;
using mail::protocol::kLoginName;
using mail::protocol::kPassword;
using mail::protocol::kPasswordBase64;
using mail::protocol::loginOpening;
using testing::HasSubstr;
using testing::Not;

PeerScript upToTheFinalDot() { return loginOpening().append(mail::protocol::messageUpToTheFinalDot()); }

struct HostileCase {
  const char* name;
  PeerScript server;
  int exitCode;
  std::string shown;  // on standard error, or on standard output when sent
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileServer : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileServer, OutcomeAndExitStatusFollowTheServersAnswer) {
  ScriptedPeer peer;
  peer.addConnection(GetParam().server);
  TempFolder home("vusk-cli-hostile");
  SettingsFields fields;
  fields.port = peer.port();
  fields.mailbox = kLoginName;
  fields.password = kPassword;
  fields.replyTimeoutMs = 300;
  fields.finalReplyTimeoutMs = 300;
  writeSettingsFile(home.path() / "vusk.conf", fields);
  makeFile(home.path() / "sample.zip", 1000);

  const SendResult result = runSend({"--config", (home.path() / "vusk.conf").string(), "--vendors", "1",
                                     (home.path() / "sample.zip").string()},
                                    home.path());

  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.out << result.err;
  EXPECT_THAT(GetParam().exitCode == 0 ? result.out : result.err, HasSubstr(GetParam().shown));
  if (GetParam().exitCode != 0) {
    EXPECT_THAT(result.out, Not(HasSubstr("发送成功")));
  }
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << "a control sequence reached the terminal";
  // Nor a C1 control (CSI, OSC as UTF-8), nor bytes that are no UTF-8.
  for (const char* c1 : {"\xc2\x9b", "\xc2\x9d", "\xc2\x80"}) EXPECT_EQ(result.err.find(c1), std::string::npos);
  EXPECT_EQ(text::replaceInvalidUtf8(result.err), result.err);
  for (const std::string& secret : {kPassword, kPasswordBase64}) {
    EXPECT_THAT(result.out + result.err, Not(HasSubstr(secret)));
  }
}

const std::string kUnreadable = "发送失败 错误原因:SMTP邮件服务器的应答无法识别!";
// After the final dot nothing that can be read came: the server may have
// the mail, and the user must check before sending again.
const std::string kAnswerUnknown = "发送失败 错误原因:无法读取SMTP邮件服务器对邮件的应答，邮件可能已被接收，请核实后再重发!";

INSTANTIATE_TEST_SUITE_P(
    Cli, HostileServer,
    testing::Values(
        HostileCase{"FinalDotAnsweredWithANul", upToTheFinalDot().send(std::string(1, '\0')).close(), 1,
                    kAnswerUnknown},
        HostileCase{"RecipientAnsweredWithANul",
                    loginOpening()
                        .expect("MAIL FROM:", "250 ok\r\n")
                        .expect("RCPT TO:")
                        .send(std::string(1, '\0'))
                        .close(),
                    1, kUnreadable},
        HostileCase{"FinalDotTrickledForEver", upToTheFinalDot().trickle(std::string(200, 'x'), 50ms), 1,
                    kAnswerUnknown},
        // A 250 with the 354 is out of step: the data is never ended.
        HostileCase{"PositiveAnswerBeforeTheData",
                    loginOpening()
                        .expect("MAIL FROM:", "250 ok\r\n")
                        .expect("RCPT TO:", "250 ok\r\n")
                        .expect("DATA", "354 go ahead\r\n250 2.0.0 queued\r\n"),
                    1, "发送失败 错误原因:SMTP邮件服务器在邮件发完之前作了应答，邮件未发出!"},
        HostileCase{"RefusalWithTerminalControls",
                    loginOpening()
                        .expect("MAIL FROM:", "250 ok\r\n")
                        .expect("RCPT TO:", "550 5.7.1 no\x1b]0;owned\x07\x1b[2J refused\r\n")
                        .expect("RSET", "250 ok\r\n")
                        .expect("QUIT", "221 bye\r\n"),
                    1, "5.7.1 no\\x1b]0;owned\\x07\\x1b[2J refused"},
        // GB18030's codes of CSI and OSC, and a byte that opens nothing.
        HostileCase{"RefusalWithC1ControlsAndStrayBytes",
                    loginOpening()
                        .expect("MAIL FROM:", "250 ok\r\n")
                        .expect("RCPT TO:", "550 5.7.1 no\x81\x30\x83\x37" "2J\x81\x30\x83\x39title\x9b\xff refused\r\n")
                        .expect("RSET", "250 ok\r\n")
                        .expect("QUIT", "221 bye\r\n"),
                    1, "5.7.1 no\\u009b2J\\u009dtitle\\x9b\\xff refused"},
        HostileCase{"FinalDotAnsweredWithTheCodeAlone",
                    upToTheFinalDot().send("250\r\n").expect("QUIT", "221 bye\r\n"), 0, "发送成功\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vusk::test
