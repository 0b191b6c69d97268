#include "mail/smtp/smtp_reply.h"

#include <gtest/gtest.h>

#include "mail/reason_texts.h"
#include "wording/describe.h"

namespace vusk::mail {
namespace {

struct ReplyCase {
  const char* what;
  std::vector<std::string> pieces;
  bool complete;             // after the last piece
  bool completeBeforeLast;   // after all but the last piece
  int code;
  std::vector<std::string> keywords;
  std::vector<std::string> values;
  std::string reason;
};

class ReplyReader : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyReader, CompletesAndParses) {
  const ReplyCase& c = GetParam();
  SmtpReplyAssembler assembler;
  for (std::size_t i = 0; i < c.pieces.size(); ++i) {
    if (i + 1 == c.pieces.size()) {
      EXPECT_EQ(assembler.complete(), c.completeBeforeLast);
    }
    assembler.append(c.pieces[i]);
  }
  EXPECT_EQ(assembler.complete(), c.complete);
  const SmtpReply reply = assembler.finish();
  EXPECT_EQ(reply.code, c.code);
  EXPECT_EQ(reply.keywords, c.keywords);
  EXPECT_EQ(reply.values, c.values);
  EXPECT_EQ(reply.reason, c.reason);
}

const std::string kTimeout(reasons::kReceiveTimeout);
const std::string kNoText(reasons::kServerReturnedFailure);
const std::string kUnreadable(reasons::kUnreadableReply);

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyReader,
    testing::Values(
        ReplyCase{"one line", {"250 OK\r\n"}, true, false, 250, {"OK"}, {""}, "OK"},
        ReplyCase{"continuation then last line",
                  {"220-mail.example ESMTP\r\n", "220-second\r\n", "220 ready now\r\n"},
                  true, false, 220, {"mail.example", "second", "ready"}, {"ESMTP", "", "now"}, "ready now"},
        ReplyCase{"last line in two pieces", {"250-a\r\n250 O", "K\r\n"}, true, false, 250, {"a", "OK"}, {"", ""}, "OK"},
        ReplyCase{"a line ends at CR LF, not at CR", {"250 OK\r"}, false, false, -1, {}, {}, "250 OK\r"},
        ReplyCase{"LF late after its CR", {"220 go ahead\r", "\n"}, true, false, 220, {"go"}, {"ahead"}, "go ahead"},
        ReplyCase{"the code alone", {"250\r\n"}, true, false, 250, {}, {}, ""},
        ReplyCase{"the code alone after continuations", {"250-a\r\n250\r\n"}, true, false, 250, {"a"}, {""}, "a"},
        ReplyCase{"two digits are no code", {"25\r\n"}, false, false, -1, {}, {}, "25\r\n"},
        ReplyCase{"EHLO capabilities",
                  {"250-host greets you\r\n250-AUTH LOGIN PLAIN\r\n250-STARTTLS\r\n250 8BITMIME\r\n"},
                  true, false, 250, {"host", "AUTH", "STARTTLS", "8BITMIME"}, {"greets you", "LOGIN PLAIN", "", ""},
                  "8BITMIME"},
        ReplyCase{"blanks trimmed around keyword and value",
                  {"235   2.7.0  Authentication successful \t\r\n"}, true, false, 235, {"2.7.0"},
                  {"Authentication successful"}, "2.7.0 Authentication successful"},
        ReplyCase{"LF-only lines never complete", {"250-a\n", "250 OK\n"}, false, false, -1, {}, {}, "250-a\n250 OK\n"},
        ReplyCase{"unterminated last line", {"250 OK"}, false, false, -1, {}, {}, "250 OK"},
        ReplyCase{"split inside the only line", {"250 O", "K\r\n"}, true, false, 250, {"OK"}, {""}, "OK"},
        ReplyCase{"LF left over from the previous reply", {"\n", "250 OK\r\n"}, true, false, 250, {"OK"}, {""}, "OK"},
        ReplyCase{"nothing at all", {""}, false, false, -1, {}, {}, ""},
        ReplyCase{"code and blank only: no text", {"550 \r\n"}, true, false, 550, {}, {}, ""},
        ReplyCase{"a NUL makes it no reply", {std::string("250 OK\0\r\n", 9)}, true, false, -1, {}, {}, "250 OK"},
        ReplyCase{"garbage with a blank as fourth byte", {"xyz garbage\r\n"}, true, false, 0, {"garbage"}, {""},
                  "garbage"},
        ReplyCase{"a sign is no code", {"-12 x\r\n"}, true, false, 0, {"x"}, {""}, "x"},
        ReplyCase{"text after the last CR is not parsed", {"250 OK\r\n", "junk"}, true, true, 250, {"OK"}, {""}, "OK"}));

// How a step that did not get its positive reply reads to the user.
TEST(ReplyReader, RefusalsAreWordedByTheirKind) {
  struct Case {
    const char* name;
    std::string bytes;
    SmtpOutcome::Kind end;  // how the wait ended when the reply is incomplete
    SmtpOutcome::Kind kind;
    std::string reason;
  };
  const Case cases[] = {
      {"silence", "", SmtpOutcome::Kind::replyTimedOut, SmtpOutcome::Kind::replyTimedOut, kTimeout},
      {"error", "", SmtpOutcome::Kind::networkError, SmtpOutcome::Kind::networkError,
       std::string(reasons::kNetworkError)},
      {"a refusal's text", "550 5.1.1 no such user\r\n", SmtpOutcome::Kind::replyTimedOut,
       SmtpOutcome::Kind::serverRefused, "5.1.1 no such user"},
      {"a refusal without text", "550 \r\n", SmtpOutcome::Kind::replyTimedOut, SmtpOutcome::Kind::serverRefused,
       kNoText},
      {"a refusal's control characters made visible", "550 5.1.1 no\x1b]0;owned\x07 x\r\n",
       SmtpOutcome::Kind::replyTimedOut, SmtpOutcome::Kind::serverRefused, "5.1.1 no\\x1b]0;owned\\x07 x"},
      {"bytes that made no reply", "garbage", SmtpOutcome::Kind::replyTimedOut, SmtpOutcome::Kind::replyUnreadable,
       kUnreadable},
      {"a NUL alone", std::string(1, '\0'), SmtpOutcome::Kind::replyTimedOut, SmtpOutcome::Kind::replyUnreadable,
       kUnreadable},
      {"a positive code with a NUL", std::string("250 OK\0\r\n", 9), SmtpOutcome::Kind::replyTimedOut,
       SmtpOutcome::Kind::replyUnreadable, kUnreadable},
  };
  for (const auto& c : cases) {
    SmtpReplyAssembler assembler;
    assembler.append(c.bytes);
    const SmtpOutcome refusal = assembler.finish(c.end).refusal();
    EXPECT_EQ(refusal.kind, c.kind) << c.name;
    EXPECT_FALSE(refusal.succeeded()) << c.name;
    EXPECT_EQ(wording::describe(refusal), c.reason) << c.name;
  }
}

// Bytes that arrive after the end of a reply belong to the next one: a
// reply read whole and the next one already behind it, in one piece.
struct FollowingCase {
  const char* name;
  std::string arrived;
  int code;
  std::string reason;
  std::string following;
};

class RepliesInOneRead : public testing::TestWithParam<FollowingCase> {};

TEST_P(RepliesInOneRead, EndAtTheFirstCompleteReply) {
  const FollowingCase& c = GetParam();
  SmtpReplyAssembler assembler;
  assembler.append(c.arrived);
  ASSERT_TRUE(assembler.complete());
  const SmtpReply reply = assembler.finish();
  EXPECT_EQ(reply.code, c.code);
  EXPECT_EQ(reply.reason, c.reason);
  EXPECT_EQ(assembler.takeFollowing(), c.following);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepliesInOneRead,
    testing::Values(FollowingCase{"ReplyThen421", "250 OK\r\n421 closing\r\n", 250, "OK", "421 closing\r\n"},
                    FollowingCase{"TwoMultilineReplies", "250-a\r\n250 b\r\n354-c\r\n354 d\r\n", 250, "b",
                                  "354-c\r\n354 d\r\n"},
                    FollowingCase{"ReplyThenGarbage", "250 OK\r\ngarbage", 250, "OK", "garbage"},
                    FollowingCase{"LfOfTheCrLfStaysWithItsReply", "250 OK\r\n", 250, "OK", ""},
                    FollowingCase{"BareCodeThenTheNext", "250\r\n221 bye\r\n", 250, "", "221 bye\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyReader, EndlessLineIsCut) {
  SmtpReplyAssembler assembler;
  const std::string chunk(4096, 'x');
  for (int i = 0; i < 100 && !assembler.full(); ++i) assembler.append(chunk);
  EXPECT_TRUE(assembler.full());
  EXPECT_FALSE(assembler.complete());
  const SmtpReply reply = assembler.finish();
  EXPECT_EQ(reply.code, -1);
  EXPECT_EQ(reply.reason, std::string(SmtpReplyAssembler::kMaxReplyBytes, 'x'));
}

TEST(ReplyKeywords, LookupIgnoresCase) {
  SmtpReply reply;
  reply.keywords = {"host", "auth", "AUTH=LOGIN"};
  reply.values = {"hi", "login plain", ""};
  EXPECT_EQ(findReplyKeyword(reply, "AUTH"), "login plain");
  EXPECT_EQ(findReplyKeyword(reply, "auth=login"), "");
  EXPECT_EQ(findReplyKeyword(reply, "STARTTLS"), std::nullopt);
}

TEST(ReplyKeywords, TokenTest) {
  EXPECT_TRUE(hasToken("LOGIN PLAIN", "plain"));
  EXPECT_TRUE(hasToken("\tCRAM-MD5  login\x01xoauth2", "LOGIN"));
  EXPECT_FALSE(hasToken("XLOGIN PLAINX", "LOGIN"));
  EXPECT_FALSE(hasToken("", "LOGIN"));
}

}  // namespace
}  // namespace vusk::mail
