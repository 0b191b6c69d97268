// One message over an open connection: refusals, the reasons the result
// carries, and the checks made before anything is written.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "mail/mime/attachment_file.h"
#include "mail/reason_texts.h"
#include "peer_scripts.h"
#include "support/known_differences.h"
#include "support/wait_until.h"
#include "temp_file.h"

namespace vusk::mail::protocol {
namespace {

bool anyLineStartsWith(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// The peer is destroyed before the connection (see opening_test.cpp).
class Transaction : public testing::Test {
 protected:
  SmtpConnection smtp;
  ScriptedPeer peer;
};

TEST_F(Transaction, RefusedRecipientResetsAndReportsTheServersText) {
  peer.addConnection(heloOpening()
                         .expect("MAIL FROM:", "250 2.1.0 ok\r\n")
                         .expect("RCPT TO:", "250 2.1.5 ok\r\n")
                         .expect("RCPT TO:", "550-5.1.1 first line\r\n550   5.1.1    <b@example.net>  unknown user\r\n")
                         .expect("RSET", "250 2.0.0 flushed\r\n")
                         .append(quitExchange()));
  ASSERT_TRUE(connectTo(smtp, peer));

  // First word, one blank, the rest as it stands.
  EXPECT_EQ(sendTo(smtp, "a@example.net;b@example.net;c@example.net;"), "5.1.1 <b@example.net>  unknown user");
  EXPECT_EQ(smtp.lastReplyCode(), 550);  // the refusal's, not the RSET reply's
  EXPECT_TRUE(smtp.connected());
  EXPECT_TRUE(smtp.disconnectSmtpServer());

  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
  // The third recipient is never tried and no data goes out.
  EXPECT_EQ(peer.lines(0), (std::vector<std::string>{greetingLine("HELO"), "MAIL FROM:<sender@example.org>",
                                                     "RCPT TO:<a@example.net>", "RCPT TO:<b@example.net>", "RSET",
                                                     "QUIT"}));
}

// --- Delivery status notices ------------------------------------------------

struct EnvelopeCase {
  const char* name;
  std::string extensions;  // EHLO reply lines beside AUTH
  // The MAIL FROM and RCPT TO lines; {id} stands for the Message-ID, {size}
  // for the declared size.
  std::vector<std::string> envelope;
};

void PrintTo(const EnvelopeCase& c, std::ostream* os) { *os << c.name; }

class Envelope : public Transaction, public testing::WithParamInterface<EnvelopeCase> {};

// Where the server offers DSN, the envelope asks every recipient's server
// for its verdict, with the headers back under the mail's Message-ID; a
// "+" or "=" in an address is written as xtext. Where it does not, the
// envelope is the plain one.
TEST_P(Envelope, AsksForNoticesOnlyWhereOffered) {
  const EnvelopeCase& c = GetParam();
  peer.addConnection(loginOpening(c.extensions).append(acceptedMessage(2)).append(quitExchange()));
  ASSERT_TRUE(connectTo(smtp, peer, kLoginName, kPassword));
  const SmtpOutcome outcome = sendMailTo(smtp, "a+b@example.net;c=d@example.com");
  ASSERT_EQ(outcome.kind, SmtpOutcome::Kind::done) << wording::describe(outcome);
  ASSERT_FALSE(outcome.messageId.empty());
  EXPECT_TRUE(smtp.disconnectSmtpServer());

  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
  std::vector<std::string> envelope;
  for (const auto& line : peer.lines(0))
    if (line.rfind("MAIL ", 0) == 0 || line.rfind("RCPT ", 0) == 0) envelope.push_back(line);
  // The declared size is the transaction's own business (tested with the
  // relay); here only its place among the parameters counts.
  std::string size;
  if (const auto at = envelope.empty() ? std::string::npos : envelope[0].find("SIZE="); at != std::string::npos)
    size = envelope[0].substr(at + 5, envelope[0].find(' ', at) - at - 5);
  std::vector<std::string> expected = c.envelope;
  for (auto& line : expected) {
    if (const auto at = line.find("{id}"); at != std::string::npos) line.replace(at, 4, outcome.messageId);
    if (const auto at = line.find("{size}"); at != std::string::npos) line.replace(at, 6, size);
  }
  EXPECT_EQ(envelope, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Transaction, Envelope,
    testing::Values(
        EnvelopeCase{"NoDsnOffered",
                     "250-8BITMIME\r\n",
                     {"MAIL FROM:<sender@example.org>", "RCPT TO:<a+b@example.net>", "RCPT TO:<c=d@example.com>"}},
        EnvelopeCase{"DsnOffered",
                     "250-DSN\r\n",
                     {"MAIL FROM:<sender@example.org> RET=HDRS ENVID={id}",
                      "RCPT TO:<a+b@example.net> NOTIFY=SUCCESS,FAILURE,DELAY ORCPT=rfc822;a+2Bb@example.net",
                      "RCPT TO:<c=d@example.com> NOTIFY=SUCCESS,FAILURE,DELAY ORCPT=rfc822;c+3Dd@example.com"}},
        EnvelopeCase{"DsnAndSizeOffered",
                     "250-SIZE 1000000\r\n250-dsn\r\n",
                     {"MAIL FROM:<sender@example.org> SIZE={size} RET=HDRS ENVID={id}",
                      "RCPT TO:<a+b@example.net> NOTIFY=SUCCESS,FAILURE,DELAY ORCPT=rfc822;a+2Bb@example.net",
                      "RCPT TO:<c=d@example.com> NOTIFY=SUCCESS,FAILURE,DELAY ORCPT=rfc822;c+3Dd@example.com"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A refusal at each step of the transaction ------------------------------

enum class RefusedStep { mailFrom, rcptTo, data, finalDot };

struct RefusalCase {
  const char* name;
  RefusedStep step;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalAtStep : public Transaction, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalAtStep, ResetsAndReportsTheServersText) {
  const RefusedStep step = GetParam().step;
  const std::string refusal = "554 5.7.1 not at this step\r\n";
  PeerScript script = heloOpening();
  script.expect("MAIL FROM:", step == RefusedStep::mailFrom ? refusal : "250 2.1.0 ok\r\n");
  if (step > RefusedStep::mailFrom) script.expect("RCPT TO:", step == RefusedStep::rcptTo ? refusal : "250 ok\r\n");
  if (step > RefusedStep::rcptTo) script.expect("DATA", step == RefusedStep::data ? refusal : "354 go ahead\r\n");
  if (step > RefusedStep::data) script.receiveUntil("\r\n.\r\n").send(refusal);
  peer.addConnection(script.expect("RSET", "250 2.0.0 flushed\r\n").append(quitExchange()));
  ASSERT_TRUE(connectTo(smtp, peer));

  EXPECT_EQ(sendTo(smtp, "a@example.net"), "5.7.1 not at this step");
  EXPECT_EQ(smtp.lastReplyCode(), 554);
  EXPECT_TRUE(smtp.connected());
  EXPECT_TRUE(smtp.disconnectSmtpServer());

  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
  const auto lines = peer.lines(0);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "RSET");
}

INSTANTIATE_TEST_SUITE_P(Protocol, RefusalAtStep,
                         testing::Values(RefusalCase{"MailFrom", RefusedStep::mailFrom},
                                         RefusalCase{"RcptTo", RefusedStep::rcptTo},
                                         RefusalCase{"Data", RefusedStep::data},
                                         RefusalCase{"FinalDot", RefusedStep::finalDot}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The reason a reply wait gives ----------------------------------------

struct ReplyReasonCase {
  const char* name;
  PeerScript afterMailFrom;  // the server's side once MAIL FROM has come
  std::string reason;
  int replyCode;
};

void PrintTo(const ReplyReasonCase& c, std::ostream* os) { *os << c.name; }

constexpr int kShortTimeoutMs = 500;

std::vector<ReplyReasonCase> replyReasonCases() {
  auto refusedThenReset = [](std::string reply) {
    return PeerScript().send(std::move(reply)).expect("RSET", "250 2.0.0 flushed\r\n").append(quitExchange());
  };
  return {
      {"FirstWordOneBlankTheRest", refusedThenReset("550   5.7.1    Sender   refused  \r\n"),
       "5.7.1 Sender   refused", 550},
      {"LastLineOfSeveral", refusedThenReset("550-5.7.1 first\r\n550 5.7.1 second line\r\n"), "5.7.1 second line",
       550},
      {"OneWord", refusedThenReset("550 Refused\r\n"), "Refused", 550},
      {"CodeAndBlankOnlyHasNoText", refusedThenReset("550 \r\n"), std::string(reasons::kServerReturnedFailure), 550},
      {"ControlCharactersMadeVisible", refusedThenReset("550 5.7.1 no\x1b[2J\x1b]0;title\x07 refused\r\n"),
       "5.7.1 no\\x1b[2J\\x1b]0;title\\x07 refused", 550},
      {"NulMakesItNoReply", PeerScript().send(std::string("250 \0x\r\n", 8)).expect("RSET", "250 ok\r\n"),
       std::string(reasons::kUnreadableReply), -1},
      {"NulAloneThenClose", PeerScript().send(std::string(1, '\0')).close(), std::string(reasons::kUnreadableReply),
       -1},
      {"BrokenOffIsUnreadable", PeerScript().send("550-5.7.1 partial\r\n").close(),
       std::string(reasons::kUnreadableReply), -1},
      {"LfOnlyIsUnreadable", PeerScript().send("250 ok\n").expect("RSET", "250 ok\r\n"),
       std::string(reasons::kUnreadableReply), -1},
      {"SilenceTimesOut", PeerScript().expect("RSET", "250 ok\r\n"), std::string(reasons::kReceiveTimeout), -1},
      {"ResetIsANetworkError", PeerScript().reset(), std::string(reasons::kNetworkError), -1},
  };
}

// Replies that arrive together, in one read: each answers its own command,
// and what follows the awaited reply waits for the next command.
struct RepliesTogetherCase {
  const char* name;
  PeerScript afterMailFrom;
  SmtpOutcome::Kind kind;
  std::string reason;
};

void PrintTo(const RepliesTogetherCase& c, std::ostream* os) { *os << c.name; }

class RepliesTogether : public Transaction, public testing::WithParamInterface<RepliesTogetherCase> {};

TEST_P(RepliesTogether, EachAnswersItsOwnCommand) {
  const RepliesTogetherCase& c = GetParam();
  peer.addConnection(heloOpening().expect("MAIL FROM:").append(c.afterMailFrom));
  ASSERT_TRUE(connectTo(smtp, peer, {}, {}, kShortTimeoutMs));

  const SmtpOutcome outcome = sendMailTo(smtp, "a@example.net");
  EXPECT_EQ(outcome.kind, c.kind);
  EXPECT_EQ(wording::describe(outcome), c.reason);
  smtp.disconnectSmtpServer();
  // MAIL FROM's reply was its own: the recipient was asked for.
  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_TRUE(anyLineStartsWith(peer.lines(0), "RCPT TO:<a@example.net>"));
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, RepliesTogether,
    testing::Values(
        // A server closing at once after its reply: the 421 answers RCPT TO.
        RepliesTogetherCase{"ReplyThen421", PeerScript().send("250 2.1.0 ok\r\n421 4.4.2 closing\r\n").expect("RCPT"),
                            SmtpOutcome::Kind::serverRefused, "4.4.2 closing"},
        // Replies for lines sent together come together: the recipient's
        // reply, already there, answers RCPT TO.
        RepliesTogetherCase{"RepliesOfPipelinedLines",
                            PeerScript()
                                .send("250 2.1.0 ok\r\n250 2.1.5 ok\r\n")
                                .expect("RCPT TO:")
                                .expect("DATA", "354 go ahead\r\n")
                                .receiveUntil("\r\n.\r\n")
                                .send("250 2.0.0 queued\r\n")
                                .append(quitExchange()),
                            SmtpOutcome::Kind::done, ""},
        // Bytes that follow a reply are not thrown away: they spoil the next.
        RepliesTogetherCase{"ReplyThenGarbage",
                            PeerScript().send("250 2.1.0 ok\r\ngarbage").expect("RCPT TO:", "250 2.1.5 ok\r\n"),
                            SmtpOutcome::Kind::replyUnreadable, std::string(reasons::kUnreadableReply)}),
    [](const auto& info) { return std::string(info.param.name); });

// Success and refusal by the reply's class (RFC 5321, 4.2.1): any 2xx
// accepts a recipient and the message, whatever its text or none.
struct ReplyClassCase {
  const char* name;
  std::string rcptReply;
  std::string dotReply;
  SmtpOutcome::Kind kind;
};

void PrintTo(const ReplyClassCase& c, std::ostream* os) { *os << c.name; }

class ReplyClass : public Transaction, public testing::WithParamInterface<ReplyClassCase> {};

TEST_P(ReplyClass, DecidesTheSend) {
  const ReplyClassCase& c = GetParam();
  PeerScript script = heloOpening().expect("MAIL FROM:", "250 2.1.0 ok\r\n").expect("RCPT TO:", c.rcptReply);
  if (c.kind == SmtpOutcome::Kind::done)
    script.expect("DATA", "354 go ahead\r\n").receiveUntil("\r\n.\r\n").send(c.dotReply);
  else
    script.expect("RSET", "250 ok\r\n");
  peer.addConnection(script.append(quitExchange()));
  // A wait long enough that a loaded machine (wine on two busy cores) still
  // answers well within it: only a send that waited for a time-out takes it.
  constexpr int kDecisionTimeoutMs = 3000;
  ASSERT_TRUE(connectTo(smtp, peer, {}, {}, kDecisionTimeoutMs));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sendMailTo(smtp, "a@example.net").kind, c.kind);
  // Decided by the reply, not by a time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kDecisionTimeoutMs));
  EXPECT_TRUE(smtp.disconnectSmtpServer());
  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, ReplyClass,
    testing::Values(
        ReplyClassCase{"Recipient250", "250 2.1.5 ok\r\n", "250 2.0.0 queued\r\n", SmtpOutcome::Kind::done},
        ReplyClassCase{"Recipient251WillForward", "251 2.1.5 user not local; will forward\r\n", "250 ok\r\n",
                       SmtpOutcome::Kind::done},
        ReplyClassCase{"Recipient252CannotVerifyButWillAccept", "252 2.1.5 cannot verify, will try\r\n",
                       "250 ok\r\n", SmtpOutcome::Kind::done},
        ReplyClassCase{"Recipient550", "550 5.1.1 no such user\r\n", "", SmtpOutcome::Kind::serverRefused},
        ReplyClassCase{"Recipient450", "450 4.2.1 try later\r\n", "", SmtpOutcome::Kind::serverRefused},
        ReplyClassCase{"FinalDotCodeAlone", "250 ok\r\n", "250\r\n", SmtpOutcome::Kind::done}),
    [](const auto& info) { return std::string(info.param.name); });

// The answer to the whole message comes after the server has scanned it:
// its wait is not the reply time-out's.
TEST_F(Transaction, FinalAnswerAfterLongSilenceIsWaitedFor) {
  peer.addConnection(heloOpening()
                         .append(messageUpToTheFinalDot())
                         .silence(std::chrono::seconds(5))
                         .send("250 2.0.0 queued as 4711\r\n")
                         .append(quitExchange()));
  ASSERT_TRUE(connectTo(smtp, peer, {}, {}, 300));

  const SmtpOutcome outcome = sendMailTo(smtp, "a@example.net");
  EXPECT_TRUE(outcome.succeeded()) << wording::describe(outcome);
  EXPECT_EQ(outcome.text, "2.0.0 queued as 4711");
  EXPECT_TRUE(smtp.disconnectSmtpServer());
}

// With its own limit shorter than the server's silence, that limit ends it.
TEST_F(Transaction, FinalAnswerHasALimitOfItsOwn) {
  peer.addConnection(heloOpening().append(messageUpToTheFinalDot()).silence(std::chrono::seconds(3)));
  ASSERT_TRUE(connectTo(smtp, peer, {}, {}, 2000));
  smtp.setFinalReplyTimeout(std::chrono::milliseconds(300));

  const auto start = std::chrono::steady_clock::now();
  // No answer to a whole message: whether the server took it is unknown.
  EXPECT_EQ(sendMailTo(smtp, "a@example.net").kind, SmtpOutcome::Kind::finalReplyUnknown);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
}

class ReplyReason : public Transaction, public testing::WithParamInterface<ReplyReasonCase> {};

TEST_P(ReplyReason, IsTheResultOfTheSend) {
  const ReplyReasonCase& c = GetParam();
  if (c.afterMailFrom.steps().back().kind == PeerScript::Step::Kind::reset)
    if (const std::string why = test::whyResetLooksLikeClose(); !why.empty()) GTEST_SKIP() << why;
  peer.addConnection(heloOpening().expect("MAIL FROM:").append(c.afterMailFrom));
  ASSERT_TRUE(connectTo(smtp, peer, {}, {}, kShortTimeoutMs));

  EXPECT_EQ(sendTo(smtp, "a@example.net"), c.reason);
  EXPECT_EQ(smtp.lastReplyCode(), c.replyCode);
  EXPECT_TRUE(smtp.connected());
  smtp.disconnectSmtpServer();

  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
  EXPECT_FALSE(anyLineStartsWith(peer.lines(0), "RCPT"));
}

INSTANTIATE_TEST_SUITE_P(Protocol, ReplyReason, testing::ValuesIn(replyReasonCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A reply before the data has ended ---------------------------------------

// The answer to a message is the first reply after its final dot. A server
// that speaks between 354 and the end of the data (a 250 at once, a
// refusal half-way) is out of step: the client closes the connection
// without the dot, so nothing is taken, and never reports the mail sent.
struct EarlyReplyCase {
  const char* name;
  PeerScript afterData;  // the server's side once DATA has come
  std::size_t attachmentBytes;
  SmtpOutcome::Kind kind;
  std::string reason;
};

void PrintTo(const EarlyReplyCase& c, std::ostream* os) { *os << c.name; }

class EarlyReply : public testing::TestWithParam<EarlyReplyCase> {
 protected:
  static test::PeerOptions smallWindow() {
    test::PeerOptions options;
    // A server that reads slowly: a large message is still being written
    // when its reply comes.
    options.receiveBufferBytes = 64 * 1024;
    return options;
  }

  SmtpConnection smtp;
  ScriptedPeer peer{smallWindow()};
};

TEST_P(EarlyReply, IsNeverTheAnswerToTheMessage) {
  const EarlyReplyCase& c = GetParam();
  peer.addConnection(heloOpening()
                         .expect("MAIL FROM:", "250 2.1.0 ok\r\n")
                         .expect("RCPT TO:", "250 2.1.5 ok\r\n")
                         .append(c.afterData));
  peer.addConnection(heloOpening().append(acceptedMessage()).append(quitExchange()));
  // The writes of a large message to a slow reader must not count as a
  // write that made no progress on a loaded machine: the early reply is
  // found without any time-out.
  ASSERT_TRUE(connectTo(smtp, peer, {}, {}, 10000));
  const TempFile file("sample.zip", std::string(c.attachmentBytes, 'S'));

  const SmtpOutcome outcome = smtp.sendMail({.subject = "subject",
                                             .body = "body",
                                             .to = "a@example.net",
                                             .sender = kSender,
                                             .attachments = {*loadAttachmentFile(file.path())}});
  EXPECT_EQ(outcome.kind, c.kind);
  EXPECT_EQ(wording::describe(outcome), c.reason);
  // The data was never ended, so the server has nothing to take.
  ASSERT_TRUE(test::waitUntil([&] { return peer.connection(0).closedByClient; }, std::chrono::seconds(5)));
  EXPECT_EQ(peer.connection(0).received.find("\r\n.\r\n"), std::string::npos);
  // The next mail goes out on a new session.
  EXPECT_EQ(sendTo(smtp, "b@example.net"), "");
  EXPECT_TRUE(smtp.disconnectSmtpServer());
  EXPECT_EQ(peer.connectionCount(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, EarlyReply,
    testing::Values(
        EarlyReplyCase{"PositiveWithThe354", PeerScript().expect("DATA", "354 go ahead\r\n250 2.0.0 queued\r\n"), 10,
                       SmtpOutcome::Kind::replyBeforeDataEnd, std::string(reasons::kReplyBeforeDataEnd)},
        EarlyReplyCase{"PositiveInTheMiddleOfTheData",
                       PeerScript().expect("DATA", "354 go ahead\r\n").receiveUntil("filename=").send("250 2.0.0 ok\r\n"),
                       4 * 1024 * 1024, SmtpOutcome::Kind::replyBeforeDataEnd,
                       std::string(reasons::kReplyBeforeDataEnd)},
        // A refusal keeps its words.
        EarlyReplyCase{"RefusalInTheMiddleOfTheData",
                       PeerScript()
                           .expect("DATA", "354 go ahead\r\n")
                           .receiveUntil("filename=")
                           .send("552 5.3.4 message too big\r\n"),
                       4 * 1024 * 1024, SmtpOutcome::Kind::serverRefused, "5.3.4 message too big"}),
    [](const auto& info) { return std::string(info.param.name); });

// After the final dot, a server that closes or says nothing that can be
// read may have taken the mail: the outcome says so, never "sent", and
// never the plain time-out of a step that surely failed.
TEST_F(Transaction, NoReadableAnswerAfterTheDotLeavesItUnknown) {
  const std::string longAnswer = "250-" + std::string(70 * 1024, 'x') + "\r\n250 2.0.0 queued\r\n";
  for (const auto& [name, answer] : {std::pair<const char*, PeerScript>{"closed", PeerScript().close()},
                                     {"nul", PeerScript().send(std::string("250 ok\0\r\n", 9))},
                                     {"over the reply cap", PeerScript().send(longAnswer)}}) {
    SCOPED_TRACE(name);
    ScriptedPeer server;
    server.addConnection(heloOpening().append(messageUpToTheFinalDot()).append(answer));
    SmtpConnection client;
    ASSERT_TRUE(connectTo(client, server, {}, {}, kShortTimeoutMs));
    const SmtpOutcome outcome = sendMailTo(client, "a@example.net");
    EXPECT_EQ(outcome.kind, SmtpOutcome::Kind::finalReplyUnknown);
    EXPECT_EQ(wording::describe(outcome), reasons::kFinalReplyUnknown);
  }
}

// --- Checks before anything is written --------------------------------------

struct CheckCase {
  const char* name;
  std::string to, cc, bcc, sender;
  std::optional<std::string> replyTo;
  std::string_view reasonWhenConnected;
  std::string_view reasonWhenNotConnected;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// 用户 in GBK.
const std::string kGbkUser = "\xd3\xc3\xbb\xa7";

std::vector<CheckCase> checkCases() {
  using namespace reasons;
  const std::string to = "a@example.net";
  return {
      {"RecipientWithoutClosingBracket", "a@example.net;Bob <b@example.net", "", "", kSender, {},
       kBadRecipientAddress, kBadRecipientAddress},
      {"ClosingBracketBeforeOpening", "b@example.net> Bob <", "", "", kSender, {}, kBadRecipientAddress,
       kBadRecipientAddress},
      {"CcMalformed", to, "<c@example.net", "", kSender, {}, kBadRecipientAddress, kBadRecipientAddress},
      {"BccMalformed", to, "", "Carl <c@example.net", kSender, {}, kBadRecipientAddress, kBadRecipientAddress},
      {"CrLfInRecipient", "a@example.net\r\nRCPT TO:<x@example.net>", "", "", kSender, {}, kBadRecipientAddress,
       kBadRecipientAddress},
      {"LfInRecipient", "a@example.net\nDATA", "", "", kSender, {}, kBadRecipientAddress, kBadRecipientAddress},
      {"NulInRecipient", std::string("a@example.net\0b", 15), "", "", kSender, {}, kBadRecipientAddress,
       kBadRecipientAddress},
      {"NonAsciiRecipient", kGbkUser + "@example.net", "", "", kSender, {}, kBadRecipientAddress,
       kBadRecipientAddress},
      {"RecipientsCheckedBeforeSender", "Bob <b@example.net", "", "", "Me <me@example.org", {}, kBadRecipientAddress,
       kBadRecipientAddress},
      {"SenderMalformed", to, "", "", "Me <me@example.org", {}, kBadSenderAddress, kBadSenderAddress},
      {"CrInSender", to, "", "", "me@example.org\rRSET", {}, kBadSenderAddress, kBadSenderAddress},
      {"NonAsciiSender", to, "", "", kGbkUser + "@example.org", {}, kBadSenderAddress, kBadSenderAddress},
      {"SenderCheckedBeforeRecipientCount", "", "", "", "Me <me@example.org", {}, kBadSenderAddress,
       kBadSenderAddress},
      {"ReplyToMalformed", to, "", "", kSender, "<r@example.org", kBadReplyAddress, kBadReplyAddress},
      {"LfInReplyTo", to, "", "", kSender, "r@example.org\nBcc: x@example.net", kBadReplyAddress, kBadReplyAddress},
      {"ReplyToDefaultsToTheMalformedSender", to, "", "", "<me@example.org", std::nullopt, kBadSenderAddress,
       kBadSenderAddress},
      {"NoRecipientAtAll", "", "", "", kSender, {}, kNoRecipient, kNotConnected},
      {"OnlySeparators", ";,; ,", "", "", kSender, {}, kNoRecipient, kNotConnected},
      {"BlankPiecesInEveryList", " ; ", ",", "\t", kSender, {}, kNoRecipient, kNotConnected},
  };
}

class CheckBeforeWriting : public Transaction, public testing::WithParamInterface<CheckCase> {};

TEST_P(CheckBeforeWriting, GivesItsReasonAndWritesNothing) {
  const CheckCase& c = GetParam();
  auto send = [&](SmtpConnection& connection) {
    return wording::describe(connection.sendMail(
        {.subject = "subject", .body = "body", .to = c.to, .cc = c.cc, .bcc = c.bcc, .sender = c.sender,
         .replyTo = c.replyTo}));
  };

  SmtpConnection notConnected;
  EXPECT_EQ(send(notConnected), c.reasonWhenNotConnected);

  peer.addConnection(heloOpening().append(quitExchange()));
  ASSERT_TRUE(connectTo(smtp, peer));
  EXPECT_EQ(send(smtp), c.reasonWhenConnected);
  EXPECT_TRUE(smtp.connected());
  EXPECT_TRUE(smtp.disconnectSmtpServer());

  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
  EXPECT_EQ(peer.lines(0), (std::vector<std::string>{greetingLine("HELO"), "QUIT"}));
}

INSTANTIATE_TEST_SUITE_P(Protocol, CheckBeforeWriting, testing::ValuesIn(checkCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vusk::mail::protocol
