// Opening the connection: greeting, log-in and closing, against a scripted
// server.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mail/mime/base64.h"
#include "mail/reason_texts.h"
#include "peer_scripts.h"
#include "wording/describe.h"

namespace vusk::mail::protocol {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using test::PeerClock;

std::string withHost(std::string_view pattern) {
  std::string text(pattern);
  text.replace(text.find("%s"), 2, kHost);
  return text;
}

// The peer is declared after the connection, so it goes first: the
// connection's closing QUIT then finds the socket closed instead of waiting
// for a reply that no script gives.
class Opening : public testing::Test {
 protected:
  SmtpConnection smtp;
  ScriptedPeer peer;
};

// --- Greeting -------------------------------------------------------------

struct GreetingCase {
  const char* name;
  std::vector<std::string> pieces;  // sent with kPause between them
  bool waitsForLastPiece;
  std::optional<int> replyTimeoutMs = {};
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const GreetingCase& c, std::ostream* os) { *os << c.name; }

constexpr milliseconds kPause = 300ms;

class GreetingInPieces : public Opening, public testing::WithParamInterface<GreetingCase> {};

TEST_P(GreetingInPieces, IsReadWholeBeforeHelo) {
  const GreetingCase& c = GetParam();
  PeerScript script;
  for (std::size_t i = 0; i < c.pieces.size(); ++i) {
    if (i > 0) script.silence(kPause);
    script.send(c.pieces[i]);
  }
  peer.addConnection(script.expect("HELO ", "250 peer.test\r\n").append(quitExchange()));

  const auto start = PeerClock::now();
  ASSERT_TRUE(connectTo(smtp, peer, {}, {}, c.replyTimeoutMs));
  EXPECT_TRUE(smtp.disconnectSmtpServer());

  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
  const auto connection = peer.connection(0);
  ASSERT_EQ(connection.lines.size(), 2u);
  EXPECT_EQ(connection.lines[0].text, greetingLine("HELO"));
  if (c.waitsForLastPiece) {
    EXPECT_GE(connection.lines[0].at - start, kPause * (c.pieces.size() - 1));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, GreetingInPieces,
    testing::Values(
        GreetingCase{"ContinuationLinesApart", {"220-peer.test first\r\n", "220-second\r\n", "220 ready\r\n"}, true},
        GreetingCase{"ContinuationLineCutInTwo", {"220-peer.te", "st first\r\n", "220 ready\r\n"}, true},
        GreetingCase{"LastLineCutBeforeItsCr", {"220-peer.test\r\n2", "20 rea", "dy\r\n"}, true},
        // No CR at all yet: the line is not finished even though its code
        // and blank have come.
        GreetingCase{"OnlyLineCutBeforeItsCr", {"220 peer.test rea", "dy\r\n"}, true},
        // The time-out counts from the last byte: a greeting that takes
        // longer in all than the time-out but never pauses that long is
        // waited for.
        GreetingCase{"SlowButSteadyOutlastsTheTimeOut", {"220-one\r\n", "220-two\r\n", "220-three\r\n", "220 four\r\n"},
                     true, 500},
        // The reply ends at CR LF: an LF that comes late is waited for, and
        // is not taken for the start of the HELO reply.
        GreetingCase{"LfOfLastLineLate", {"220-peer.test\r\n220 ready\r", "\n"}, true},
        // The code alone is a whole reply (RFC 5321, 4.2).
        GreetingCase{"CodeAlone", {"220\r\n"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Opening, LfOnlyServerTimesOutUnread) {
  const std::string greetingText = "220-peer.test\n220 ready\n";
  peer.addConnection(PeerScript().send(greetingText).expect("QUIT").close());

  EXPECT_FALSE(connectTo(smtp, peer, {}, {}, 500));
  EXPECT_EQ(smtp.lastOutcome().kind, SmtpOutcome::Kind::replyUnreadable);
  EXPECT_EQ(wording::describe(smtp.lastOutcome()), reasons::kUnreadableReply);
  EXPECT_FALSE(smtp.connected());
  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_EQ(peer.lines(0), std::vector<std::string>{"QUIT"});
}

TEST_F(Opening, SilentServerTimesOutAtTheReplyWaitThenQuits) {
  peer.addConnection(PeerScript().expect("QUIT").close());

  const auto start = PeerClock::now();
  EXPECT_FALSE(connectTo(smtp, peer, {}, {}, 2000));
  EXPECT_EQ(wording::describe(smtp.lastOutcome()), reasons::kReceiveTimeout);
  EXPECT_FALSE(smtp.connected());

  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  const auto connection = peer.connection(0);
  ASSERT_EQ(connection.lines.size(), 1u);
  EXPECT_EQ(connection.lines[0].text, "QUIT");
  // The greeting wait is what ends at the time-out; QUIT follows at once.
  const auto waited = connection.lines[0].at - start;
  EXPECT_GT(waited, 2000ms);
  EXPECT_LE(waited, 2300ms);
}

// --- Log-in ---------------------------------------------------------------

struct LogInCase {
  std::string name;
  std::string loginName;
  std::string password;
  // After the greeting: each line the client must send and the reply to it.
  std::vector<std::pair<std::string, std::string>> exchanges;
  bool loggedIn;
  // A refused log-in: the server's words the reason ends with.
  std::string serverWords = {};
  AuthMechanism mechanism = AuthMechanism::automatic;  // the settings' choice
};

void PrintTo(const LogInCase& c, std::ostream* os) { *os << c.name; }

std::vector<LogInCase> logInCases() {
  const std::string ehlo = greetingLine("EHLO");
  const std::string helo = greetingLine("HELO");
  const std::pair<std::string, std::string> loginSteps[] = {
      {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
      {kLoginNameBase64, "334 UGFzc3dvcmQ6\r\n"},
      {kPasswordBase64, "235 2.7.0 accepted\r\n"},
  };
  const std::pair<std::string, std::string> plainSteps[] = {
      {"AUTH PLAIN", "334 \r\n"},
      {kPlainTokenBase64, "235 2.7.0 accepted\r\n"},
  };
  auto withLogin = [&](std::string ehloReply) {
    std::vector<std::pair<std::string, std::string>> steps{{ehlo, std::move(ehloReply)}};
    steps.insert(steps.end(), std::begin(loginSteps), std::end(loginSteps));
    return steps;
  };
  auto withPlain = [&](std::string ehloReply) {
    std::vector<std::pair<std::string, std::string>> steps{{ehlo, std::move(ehloReply)}};
    steps.insert(steps.end(), std::begin(plainSteps), std::end(plainSteps));
    return steps;
  };
  std::vector<LogInCase> cases{
      {"LoginPreferredOverPlain", kLoginName, kPassword,
       withLogin("250-peer.test\r\n250-AUTH PLAIN LOGIN\r\n250 SIZE 1000\r\n"), true},
      {"PlainWhenOnlyPlain", kLoginName, kPassword, withPlain("250-peer.test\r\n250 AUTH PLAIN\r\n"), true},
      {"LowerCaseLogin", kLoginName, kPassword, withLogin("250-peer.test\r\n250 auth plain login\r\n"), true},
      {"LowerCasePlain", kLoginName, kPassword, withPlain("250-peer.test\r\n250 auth plain\r\n"), true},
      {"AuthEqualsLogin", kLoginName, kPassword, withLogin("250-peer.test\r\n250 AUTH=LOGIN\r\n"), true},
      {"AuthLineWinsOverAuthEqualsLogin", kLoginName, kPassword,
       withPlain("250-peer.test\r\n250-AUTH=LOGIN\r\n250 AUTH PLAIN\r\n"), true},
      {"NoAuthOfferedNoAuthentication", kLoginName, kPassword, {{ehlo, "250-peer.test\r\n250 8BITMIME\r\n"}}, true},
      {"AuthNamingNoneWeSpeakNoAuthentication", kLoginName, kPassword,
       {{ehlo, "250-peer.test\r\n250 AUTH CRAM-MD5 DIGEST-MD5\r\n"}}, true},
      // OAuth 2.0: chosen unasked only where nothing else is offered (the
      // standard OAUTHBEARER first), and whenever the settings name it.
      {"OAuthWhenOnlyOAuthOffered", kLoginName, kPassword,
       {{ehlo, "250-peer.test\r\n250 AUTH XOAUTH2 OAUTHBEARER\r\n"}, {"AUTH OAUTHBEARER", "235 2.7.0 accepted\r\n"}},
       true},
      {"Xoauth2WhenOnlyItOffered", kLoginName, kPassword,
       {{ehlo, "250-peer.test\r\n250 AUTH CRAM-MD5 XOAUTH2\r\n"},
        {"AUTH XOAUTH2", "334 \r\n"},
        {kXoauth2Base64, "235 2.7.0 accepted\r\n"}},
       true},
      {"LoginBeforeOAuthUnasked", kLoginName, kPassword, withLogin("250-peer.test\r\n250 AUTH XOAUTH2 LOGIN\r\n"), true},
      {"Xoauth2AsTheSettingsName", kLoginName, kPassword,
       {{ehlo, "250-peer.test\r\n250 AUTH LOGIN PLAIN XOAUTH2\r\n"},
        {"AUTH XOAUTH2", "334 \r\n"},
        {kXoauth2Base64, "235 2.7.0 accepted\r\n"}},
       true, {}, AuthMechanism::xoauth2},
      {"PlainAsTheSettingsName", kLoginName, kPassword, withPlain("250-peer.test\r\n250 AUTH LOGIN PLAIN\r\n"), true,
       {}, AuthMechanism::plain},
      {"LoginAsTheSettingsNameByAuthEquals", kLoginName, kPassword, withLogin("250-peer.test\r\n250 AUTH=LOGIN\r\n"),
       true, {}, AuthMechanism::login},
      // A token refused: the server's error comes as a challenge, answered
      // with an empty line before its refusal, which then names the
      // error's status.
      {"Xoauth2TokenRefused", kLoginName, kPassword,
       {{ehlo, "250 AUTH XOAUTH2\r\n"},
        {"AUTH XOAUTH2", "334 \r\n"},
        {kXoauth2Base64, "334 " + base64Encode(R"({"status":"401","schemes":"bearer","scope":"https://mail.example/"})", false) + "\r\n"},
        {"", "535 5.7.8 Username and Password not accepted\r\n"}},
       false, "535 5.7.8 Username and Password not accepted (401)", AuthMechanism::xoauth2},
      {"EhloRefusedFallsBackToHelo", kLoginName, kPassword,
       {{ehlo, "502 5.5.1 not here\r\n"}, {helo, "250 peer.test\r\n"}}, true},
      {"EmptyLoginNameOnlyHelo", "", kPassword, {{helo, "250 peer.test\r\n"}}, true},
      {"EmptyPasswordOnlyHelo", kLoginName, "", {{helo, "250 peer.test\r\n"}}, true},
      {"LoginAcceptedWithoutChallenge", kLoginName, kPassword,
       {{ehlo, "250 AUTH LOGIN\r\n"}, {"AUTH LOGIN", "235 2.7.0 accepted\r\n"}}, true},
      {"PlainAcceptedWithoutChallenge", kLoginName, kPassword,
       {{ehlo, "250 AUTH PLAIN\r\n"}, {"AUTH PLAIN", "235 2.7.0 accepted\r\n"}}, true},
      {"LoginAcceptedAfterName", kLoginName, kPassword,
       {{ehlo, "250 AUTH LOGIN\r\n"},
        {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
        {kLoginNameBase64, "235 2.7.0 accepted\r\n"}},
       true},
      {"PasswordRefused", kLoginName, kPassword,
       {{ehlo, "250 AUTH LOGIN\r\n"},
        {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
        {kLoginNameBase64, "334 UGFzc3dvcmQ6\r\n"},
        {kPasswordBase64, "535 5.7.8 bad credentials\r\n"}},
       false, "535 5.7.8 bad credentials"},
      {"PlainTokenRefused", kLoginName, kPassword,
       {{ehlo, "250 AUTH PLAIN\r\n"}, {"AUTH PLAIN", "334 \r\n"}, {kPlainTokenBase64, "535 5.7.8 no\r\n"}}, false,
       "535 5.7.8 no"},
      {"AuthLoginRefused", kLoginName, kPassword,
       {{ehlo, "250 AUTH LOGIN\r\n"}, {"AUTH LOGIN", "504 5.5.4 not offered\r\n"}}, false, "504 5.5.4 not offered"},
      // A server that asks for more than a name and a password gets "*",
      // which cancels the exchange, never a guess.
      {"ChallengeBeyondThePasswordCancelled", kLoginName, kPassword,
       {{ehlo, "250 AUTH LOGIN\r\n"},
        {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
        {kLoginNameBase64, "334 UGFzc3dvcmQ6\r\n"},
        {kPasswordBase64, "334 T25lIG1vcmU6\r\n"},
        {"*", "501 5.7.0 exchange cancelled\r\n"}},
       false, "501 5.7.0 exchange cancelled"},
      // A refusal's words are the server's: control bytes in them are shown,
      // not sent to the terminal.
      {"RefusalWordsMadeVisible", kLoginName, kPassword,
       {{ehlo, "250 AUTH PLAIN\r\n"}, {"AUTH PLAIN", "334 \r\n"}, {kPlainTokenBase64, "535 bad\x1b[2Jrest\r\n"}},
       false, "535 bad\\x1b[2Jrest"},
  };
  // Credentials of every length go as one line each: a response broken
  // after 76 characters would end early and send its rest as commands.
  for (const std::size_t length : {56u, 57u, 58u, 69u, 90u, 1000u}) {
    const std::string password(length, 'k');
    const std::string suffix = std::to_string(length);
    cases.push_back({"LongPasswordLogin" + suffix, kLoginName, password,
                     {{ehlo, "250 AUTH LOGIN\r\n"},
                      {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
                      {kLoginNameBase64, "334 UGFzc3dvcmQ6\r\n"},
                      {base64Encode(password, false), "235 2.7.0 accepted\r\n"}},
                     true});
    cases.push_back({"LongPasswordPlain" + suffix, kLoginName, password,
                     {{ehlo, "250 AUTH PLAIN\r\n"},
                      {"AUTH PLAIN", "334 \r\n"},
                      {base64Encode(std::string(1, '\0') + kLoginName + '\0' + password, false),
                       "235 2.7.0 accepted\r\n"}},
                     true});
  }
  return cases;
}

class LogIn : public Opening, public testing::WithParamInterface<LogInCase> {};

TEST_P(LogIn, SendsWhatTheEhloReplyCallsFor) {
  const LogInCase& c = GetParam();
  PeerScript script = greeting();
  std::vector<std::string> expectedLines;
  for (const auto& [line, reply] : c.exchanges) {
    script.expect(line, reply);
    expectedLines.push_back(line);
  }
  peer.addConnection(script.append(quitExchange()));
  expectedLines.push_back("QUIT");

  EXPECT_EQ(connectTo(smtp, peer, c.loginName, c.password, {}, {.mechanism = c.mechanism, .secretSource = nullptr}), c.loggedIn);
  if (c.loggedIn) {
    EXPECT_TRUE(smtp.connected());
    EXPECT_TRUE(smtp.disconnectSmtpServer());
  } else {
    // A refused log-in closes with QUIT on its own, and says what the
    // server said.
    EXPECT_FALSE(smtp.connected());
    EXPECT_EQ(smtp.lastOutcome().kind, SmtpOutcome::Kind::loginRefused);
    EXPECT_EQ(wording::describe(smtp.lastOutcome()), withHost(reasons::kLoginServerFailed) + " " + c.serverWords);
  }

  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
  EXPECT_EQ(peer.lines(0), expectedLines);
}

INSTANTIATE_TEST_SUITE_P(Protocol, LogIn, testing::ValuesIn(logInCases()),
                         [](const auto& info) { return info.param.name; });

// OAUTHBEARER names the host and port the client connected to; a refused
// token's error challenge is answered with ^A, and the refusal names the
// error's status. The token appears nowhere in what the user reads.
TEST_F(Opening, OauthbearerSendsTheTokenWithHostAndPortAndReportsARefusedOnesStatus) {
  const std::string response = "n,a=" + kLoginName + ",\x01host=" + kHost + "\x01port=" + std::to_string(peer.port()) +
                               "\x01" "auth=Bearer " + kPassword + "\x01\x01";
  const std::string error =
      base64Encode(R"({"status":"invalid_token","scope":"example_scope","openid-configuration":"x"})", false);
  peer.addConnection(greeting()
                         .expect("EHLO ", "250-peer.test\r\n250 AUTH OAUTHBEARER\r\n")
                         .expect("AUTH OAUTHBEARER", "334 \r\n")
                         .expect(base64Encode(response, false), "334 " + error + "\r\n")
                         .expect("AQ==", "535 5.7.8 token " + kPassword + " refused\r\n")
                         .append(quitExchange()));

  EXPECT_FALSE(connectTo(smtp, peer, kLoginName, kPassword, {}, {.mechanism = AuthMechanism::oauthbearer, .secretSource = nullptr}));
  EXPECT_EQ(smtp.lastOutcome().kind, SmtpOutcome::Kind::loginRefused);
  EXPECT_EQ(wording::describe(smtp.lastOutcome()),
            withHost(reasons::kLoginServerFailed) + " 535 5.7.8 token ******** refused (invalid_token)");
  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
}

// A mechanism the settings name and the server does not offer: no
// credential is sent in another one (a token is no password, a password
// no token), and the reason names the mechanism.
TEST_F(Opening, AMechanismTheServerDoesNotOfferIsNotTriedAndNoOtherIs) {
  peer.addConnection(greeting().expect("EHLO ", "250-peer.test\r\n250 AUTH LOGIN PLAIN\r\n").append(quitExchange()));

  EXPECT_FALSE(connectTo(smtp, peer, kLoginName, kPassword, {}, {.mechanism = AuthMechanism::xoauth2, .secretSource = nullptr}));
  EXPECT_EQ(smtp.lastOutcome().kind, SmtpOutcome::Kind::mechanismNotOffered);
  EXPECT_EQ(wording::describe(smtp.lastOutcome()), withHost(reasons::kMechanismNotOffered) + " XOAUTH2");
  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_EQ(peer.lines(0), (std::vector<std::string>{greetingLine("EHLO"), "QUIT"}));
}

// --- The secret fetched for each log-in -----------------------------------

// Hands out the secrets it is given, one per fetch, then its fault.
class ListedSecrets : public SecretSource {
 public:
  ListedSecrets(std::vector<std::string> secrets, SecretFault fault) : secrets_(std::move(secrets)), fault_(fault) {}
  std::variant<std::string, SecretFault> fetch(const std::atomic<bool>&) override {
    ++fetches;
    if (handedOut_ == secrets_.size()) return fault_;
    return secrets_[handedOut_++];
  }
  int fetches = 0;

 private:
  std::vector<std::string> secrets_;
  SecretFault fault_;
  std::size_t handedOut_ = 0;
};

// A token tool's token is fresh for each log-in: the one after the server
// ended the idle session is fetched anew, not the first one again.
TEST_F(Opening, AFetchedSecretIsFetchedAnewForEachLogIn) {
  const auto source = std::make_shared<ListedSecrets>(std::vector<std::string>{"first-token", "second-token"},
                                                      SecretFault{.kind = SecretFault::Kind::failed, .exitStatus = 1});
  const auto tokenLine = [](const std::string& token) {
    return base64Encode("user=" + kLoginName + "\x01" "auth=Bearer " + token + "\x01\x01", false);
  };
  const auto opening = [&](const std::string& token) {
    return greeting()
        .expect("EHLO ", "250 AUTH XOAUTH2\r\n")
        .expect("AUTH XOAUTH2", "334 \r\n")
        .expect(tokenLine(token), "235 2.7.0 accepted\r\n");
  };
  peer.addConnection(opening("first-token").silence(300ms).send("421 4.4.2 idle too long\r\n").close());
  peer.addConnection(opening("second-token").append(acceptedMessage()).append(quitExchange()));

  ASSERT_TRUE(connectTo(smtp, peer, kLoginName, {}, {}, {.mechanism = AuthMechanism::automatic, .secretSource = source}));
  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_EQ(sendTo(smtp, "a@example.net"), "");
  EXPECT_TRUE(smtp.disconnectSmtpServer());
  ASSERT_TRUE(peer.waitUntilScriptsEnded(2));
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
  EXPECT_EQ(source->fetches, 2);
}

// A secret that cannot be had fails the log-in before anything is sent,
// and says why in the program's words.
TEST_F(Opening, ASecretThatCannotBeHadFailsTheLogInBeforeAnyConnection) {
  struct Case {
    SecretFault fault;
    std::string words;
  };
  std::string failedWords(reasons::kPasswordCommandFailed);
  failedWords.replace(failedWords.find("%1"), 2, "3");
  const Case cases[] = {
      {{.kind = SecretFault::Kind::failed, .exitStatus = 3}, failedWords},
      {{.kind = SecretFault::Kind::noOutput}, std::string(reasons::kPasswordCommandNoOutput)},
      {{.kind = SecretFault::Kind::timedOut}, std::string(reasons::kPasswordCommandTimedOut)},
      {{.kind = SecretFault::Kind::notStarted}, std::string(reasons::kPasswordCommandNotStarted)},
  };
  for (const Case& c : cases) {
    const auto source = std::make_shared<ListedSecrets>(std::vector<std::string>{}, c.fault);
    EXPECT_FALSE(connectTo(smtp, peer, kLoginName, {}, {}, {.mechanism = AuthMechanism::automatic, .secretSource = source}));
    EXPECT_EQ(smtp.lastOutcome().kind, SmtpOutcome::Kind::secretUnavailable);
    EXPECT_EQ(smtp.lastOutcome().secretFault.kind, c.fault.kind);
    EXPECT_EQ(wording::describe(smtp.lastOutcome()), withHost(reasons::kSecretUnavailable) + c.words);
  }
  EXPECT_EQ(peer.connectionCount(), 0u);
}

// A server that holds its answer inside AUTH (as one does after a failed
// log-in) past the reply wait: the client cancels the exchange with "*"
// and goes without QUIT, which the server would read as the next
// credential. The outcome is the time-out, not a refused log-in.
struct GivingUpCase {
  std::string name;
  std::string mechanism;  // the EHLO reply's AUTH line
  // The lines the server answers, up to the one it holds its answer to.
  std::vector<std::pair<std::string, std::string>> answered;
  std::string heldLine;
};

void PrintTo(const GivingUpCase& c, std::ostream* os) { *os << c.name; }

class GivingUpInsideAuth : public Opening, public testing::WithParamInterface<GivingUpCase> {};

TEST_P(GivingUpInsideAuth, CancelsWithAStarAndSaysItTimedOut) {
  const GivingUpCase& c = GetParam();
  PeerScript script = greeting().expect("EHLO ", "250 " + c.mechanism + "\r\n");
  std::vector<std::string> expectedLines{greetingLine("EHLO")};
  for (const auto& [line, reply] : c.answered) {
    script.expect(line, reply);
    expectedLines.push_back(line);
  }
  script.expect(c.heldLine).silence(1500ms);
  expectedLines.insert(expectedLines.end(), {c.heldLine, "*"});
  peer.addConnection(script);

  EXPECT_FALSE(connectTo(smtp, peer, kLoginName, kPassword, 400));
  EXPECT_EQ(smtp.lastOutcome().kind, SmtpOutcome::Kind::replyTimedOut);
  EXPECT_EQ(wording::describe(smtp.lastOutcome()), reasons::kReceiveTimeout);
  EXPECT_FALSE(smtp.connected());

  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_EQ(peer.lines(0), expectedLines);
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, GivingUpInsideAuth,
    testing::Values(GivingUpCase{"AfterAuthLogin", "AUTH LOGIN", {}, "AUTH LOGIN"},
                    GivingUpCase{"AfterTheName", "AUTH LOGIN", {{"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"}},
                                 kLoginNameBase64},
                    GivingUpCase{"AfterThePassword",
                                 "AUTH LOGIN",
                                 {{"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"}, {kLoginNameBase64, "334 UGFzc3dvcmQ6\r\n"}},
                                 kPasswordBase64},
                    GivingUpCase{"AfterThePlainToken", "AUTH PLAIN", {{"AUTH PLAIN", "334 \r\n"}}, kPlainTokenBase64}),
    [](const auto& info) { return info.param.name; });

// --- Closing --------------------------------------------------------------

TEST_F(Opening, ConnectWhileConnectedQuitsTheOldSessionFirst) {
  peer.addConnection(heloOpening().append(quitExchange()));
  peer.addConnection(heloOpening().append(quitExchange()));

  ASSERT_TRUE(connectTo(smtp, peer));
  ASSERT_TRUE(connectTo(smtp, peer));
  EXPECT_TRUE(smtp.disconnectSmtpServer());

  ASSERT_TRUE(peer.waitUntilScriptsEnded(2));
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
  const auto first = peer.connection(0);
  ASSERT_EQ(first.lines.size(), 2u);
  EXPECT_EQ(first.lines[1].text, "QUIT");
  EXPECT_LE(first.lines[1].at, peer.connection(1).acceptedAt);
}

TEST_F(Opening, DisconnectWhenNotConnectedSendsNothing) {
  SmtpConnection neverConnected;
  EXPECT_FALSE(neverConnected.disconnectSmtpServer());

  peer.addConnection(heloOpening().append(quitExchange()));
  ASSERT_TRUE(connectTo(smtp, peer));
  EXPECT_TRUE(smtp.disconnectSmtpServer());
  EXPECT_FALSE(smtp.disconnectSmtpServer());
  EXPECT_FALSE(smtp.connected());

  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_EQ(peer.lines(0), (std::vector<std::string>{greetingLine("HELO"), "QUIT"}));
  EXPECT_EQ(peer.connectionCount(), 1u);
}

}  // namespace
}  // namespace vusk::mail::protocol
