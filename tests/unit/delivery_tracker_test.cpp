// Verdicts per vendor from what comes back to the account: standard
// notices as Postfix writes them, bounces in words, answers, and messages
// about other mail that must change nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "tracking/delivery_report.h"
#include "tracking/delivery_tracker.h"
#include "tracking/received_message.h"

namespace vusk::tracking {
namespace {

// 样本 ("sample") and 收到 ("received") as GB18030 bytes, as the core keeps
// texts: written out, so the expectation does not come from the converter
// under test.
const std::string kSampleGb = "\xd1\xf9\xb1\xbe";
const std::string kReceivedGb = "\xca\xd5\xb5\xbd";

// The ID of the mail under watch. A notice is matched to it by Original-Envelope-Id or by the
// Message-ID in its returned headers, and an answer is matched by In-Reply-To.
const std::string kOurId = "5f0c2a7e9b1d4c3a8e6f0b2d4a6c8e01@provider.test";
// The ID of some other mail: every message that names it must leave all three verdicts as they
// were.
const std::string kOtherId = "0000aaaa1111bbbb2222cccc3333dddd@provider.test";
// The submitting account. It appears in the fixtures' From, To and Return-Path lines and in the
// quoted copies.
const std::string kAccount = "submitter@provider.test";

// Verdicts come back in this order, one per entry, each carrying its row number. The second
// address is in mixed case while the notices write it in lower case, so matching a recipient has
// to ignore case.
const std::vector<DeliveryTracker::Recipient> kRecipients{
    {4, "samples@vendor-a.test"}, {6, "Virus@Vendor-B.test"}, {9, "nobody@vendor-c.test"}};

// The header block of our mail as a server returns it (RET=HDRS).
std::string returnedHeaders(const std::string& messageId) {
  // Ends after MIME-Version with no blank line, so each caller appends the "\r\n" that closes the
  // header block.
  return "Return-Path: <" + kAccount + ">\r\n"
         "Received: from client (localhost [127.0.0.1]) by mail.provider.test (Postfix)\r\n"
         "\twith ESMTPSA id 4F1A2; Mon, 14 Dec 2026 09:00:00 +0000 (UTC)\r\n"
         "From: " + kAccount + "\r\n"
         "To: samples@vendor-a.test, Virus@Vendor-B.test, nobody@vendor-c.test\r\n"
         "Subject: =?gb2312?B?0fmxvg==?=\r\n"
         "Message-ID: <" + messageId + ">\r\n"
         "MIME-Version: 1.0\r\n";
}

// A notice as Postfix writes it: words, the delivery-status part with one
// group per recipient, and the returned headers.
std::string postfixNotice(const std::string& envelopeId, const std::string& headersId, const std::string& groups,
                          const std::string& subject = "Undelivered Mail Returned to Sender") {
  // The envelope ID and the returned Message-ID are separate arguments, so a case can leave one
  // empty and match by the other alone. `groups` goes right after the per-message fields' blank
  // line, and `subject` can mark a notice as a delay or success report.
  return "Return-Path: <>\r\n"
         "Date: Mon, 14 Dec 2026 09:00:02 +0000 (UTC)\r\n"
         "From: MAILER-DAEMON@mail.provider.test (Mail Delivery System)\r\n"
         "Subject: " + subject + "\r\n"
         "To: " + kAccount + "\r\n"
         "Auto-Submitted: auto-replied\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/report; report-type=delivery-status;\r\n"
         "\tboundary=\"4F1A2.1797238802/mail.provider.test\"\r\n"
         "Message-Id: <20261214090002.5B3C4@mail.provider.test>\r\n"
         "\r\n"
         "This is a MIME-encapsulated message.\r\n"
         "\r\n"
         "--4F1A2.1797238802/mail.provider.test\r\n"
         "Content-Description: Notification\r\n"
         "Content-Type: text/plain; charset=us-ascii\r\n"
         "\r\n"
         "This is the mail system at host mail.provider.test.\r\n"
         "\r\n"
         "--4F1A2.1797238802/mail.provider.test\r\n"
         "Content-Description: Delivery report\r\n"
         "Content-Type: message/delivery-status\r\n"
         "\r\n"
         "Reporting-MTA: dns; mail.provider.test\r\n"
         "X-Postfix-Queue-ID: 4F1A2\r\n"
         "Original-Envelope-Id: " + envelopeId + "\r\n"
         "Arrival-Date: Mon, 14 Dec 2026 09:00:00 +0000 (UTC)\r\n"
         "\r\n" + groups +
         "--4F1A2.1797238802/mail.provider.test\r\n"
         "Content-Description: Undelivered Message Headers\r\n"
         "Content-Type: text/rfc822-headers\r\n"
         "\r\n" + returnedHeaders(headersId) +
         "\r\n"
         "--4F1A2.1797238802/mail.provider.test--\r\n";
}

std::string group(const std::string& address, const std::string& action, const std::string& status,
                  const std::string& diagnostic = {}) {
  // Each group is one recipient's fields: the address in both recipient fields, then the action
  // and status.
  std::string text = "Final-Recipient: rfc822; " + address + "\r\n"
                     "Original-Recipient: rfc822;" + address + "\r\n"
                     "Action: " + action + "\r\n"
                     "Status: " + status + "\r\n";
  // Diagnostic-Code is written only when given, so some groups have none and their verdict's
  // detail has nothing to quote.
  if (!diagnostic.empty()) text += "Diagnostic-Code: " + diagnostic + "\r\n";
  // The trailing blank line ends the group, which lets several groups be concatenated into one
  // delivery-status part.
  return text + "\r\n";
}

// A bounce in words, as older servers write it, quoting the whole message.
std::string wordedBounce(const std::string& quotedId, const std::string& subject = "failure notice") {
  // No MIME structure and no delivery-status part. The recipient is named only as "<address>:" in
  // the body, with the reason and "(#5.1.1)" after it, and the expected status 5.1.1 comes from
  // those words. The quoted copy carries every vendor in its To line and `quotedId` as its
  // Message-ID.
  return "From: MAILER-DAEMON@mx.vendor-b.test\r\n"
         "To: " + kAccount + "\r\n"
         "Subject: " + subject + "\r\n"
         "\r\n"
         "Hi. This is the qmail-send program at mx.vendor-b.test.\r\n"
         "I'm afraid I wasn't able to deliver your message to the following addresses.\r\n"
         "This is a permanent error; I've given up. Sorry it didn't work out.\r\n"
         "\r\n"
         "<virus@vendor-b.test>:\r\n"
         "Sorry, no mailbox here by that name. (#5.1.1)\r\n"
         "\r\n"
         "--- Below this line is a copy of the message.\r\n"
         "\r\n" + returnedHeaders(quotedId) + "\r\nbody\r\n";
}

// In-Reply-To and References both name `inReplyTo`. Only the sender's address and the subject
// change between cases.
std::string answer(const std::string& from, const std::string& inReplyTo, const std::string& subject) {
  return "From: Virus Lab <" + from + ">\r\n"
         "To: " + kAccount + "\r\n"
         "Subject: " + subject + "\r\n"
         "In-Reply-To: <" + inReplyTo + ">\r\n"
         "References: <" + inReplyTo + ">\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "\r\n"
         "Thank you for your submission.\r\n";
}

// `detailHolds` is looked for inside the verdict's detail. Left empty, find("") returns 0, so that
// check passes on any detail.
struct Expected {
  Verdict verdict;
  std::string status = {};
  std::string detailHolds = {};
};

// `answersComeHere` goes straight to the tracker's constructor, and only the last case sets it
// false.
struct TrackCase {
  const char* name;
  std::vector<std::string> messages;
  std::vector<Expected> expected;  // per recipient of kRecipients
  bool answersComeHere = true;
};

// Makes gtest print just the case name rather than every message's bytes when a case fails.
void PrintTo(const TrackCase& c, std::ostream* os) { *os << c.name; }

std::vector<TrackCase> trackCases() {
  // The diagnostic folds onto a continuation line. NoticesByEnvelopeId expects it back with the
  // fold closed to a single space.
  const std::string unknownUser = group("nobody@vendor-c.test", "failed", "5.1.1",
                                        "X-Postfix; unknown user:\r\n    \"nobody@vendor-c.test\"");
  // One delivered group carries a diagnostic and the other has none. The second also names vendor
  // B in lower case.
  const std::string deliveredA = group("samples@vendor-a.test", "delivered", "2.0.0", "X-Postfix; delivered");
  const std::string deliveredB = group("virus@vendor-b.test", "delivered", "2.0.0");
  // Reading the table: a later failed overrides delayed and relayed, while a later delayed leaves
  // a bounce in place. A worded bounce whose subject says "delayed" gives delayed with the same
  // 5.1.1, and an answer replaces delivered. An answer from a subdomain of a vendor's domain still
  // counts as that vendor's, with the bracketed tag of its subject kept in the detail.
  return {
      {"NoticesByEnvelopeId",
       {postfixNotice(kOurId, kOurId, unknownUser),
        postfixNotice(kOurId, kOurId, deliveredA + deliveredB, "Successful Mail Delivery Report")},
       {{Verdict::delivered, "2.0.0", "delivered"},
        {Verdict::delivered, "2.0.0"},
        {Verdict::bounced, "5.1.1", "unknown user: \"nobody@vendor-c.test\""}}},
      // Without an envelope ID the returned headers' Message-ID names it.
      {"NoticeByReturnedHeaders", {postfixNotice("", kOurId, unknownUser)},
       {{Verdict::waiting}, {Verdict::waiting}, {Verdict::bounced, "5.1.1"}}},
      {"NoticeAboutAnotherMailChangesNothing", {postfixNotice(kOtherId, kOtherId, unknownUser + deliveredA)},
       {{Verdict::waiting}, {Verdict::waiting}, {Verdict::waiting}}},
      {"DelayThenRelayThenBounce",
       {postfixNotice(kOurId, kOurId, group("samples@vendor-a.test", "delayed", "4.4.1", "connect timed out"),
                      "Delayed Mail (still being retried)"),
        postfixNotice(kOurId, kOurId, group("samples@vendor-a.test", "relayed", "2.0.0")),
        postfixNotice(kOurId, kOurId, group("samples@vendor-a.test", "failed", "5.7.1", "smtp; 550 5.7.1 rejected"))},
       {{Verdict::bounced, "5.7.1", "550 5.7.1 rejected"}, {Verdict::waiting}, {Verdict::waiting}}},
      // A later notice that tells less leaves what is known.
      {"BounceIsNotUndoneByALateDelay",
       {postfixNotice(kOurId, kOurId, unknownUser),
        postfixNotice(kOurId, kOurId, group("nobody@vendor-c.test", "delayed", "4.4.1"))},
       {{Verdict::waiting}, {Verdict::waiting}, {Verdict::bounced, "5.1.1"}}},
      {"RecipientsNotOursIgnored",
       {postfixNotice(kOurId, kOurId, group("someone@else.test", "failed", "5.1.1"))},
       {{Verdict::waiting}, {Verdict::waiting}, {Verdict::waiting}}},
      {"WordedBounceNamesItsRecipient", {wordedBounce(kOurId)},
       {{Verdict::waiting}, {Verdict::bounced, "5.1.1", "no mailbox here"}, {Verdict::waiting}}},
      // The quoted To line names every vendor; only the bounce's own words count.
      {"WordedBounceAboutAnotherMail", {wordedBounce(kOtherId)},
       {{Verdict::waiting}, {Verdict::waiting}, {Verdict::waiting}}},
      {"WordedDelay", {wordedBounce(kOurId, "Warning: message delayed")},
       {{Verdict::waiting}, {Verdict::delayed, "5.1.1"}, {Verdict::waiting}}},
      {"AnswerFromTheVendorsDomain",
       {answer("lab@support.vendor-b.test", kOurId, "Re: [Ticket#20261214-77] sample")},
       {{Verdict::waiting}, {Verdict::answered, "", "[Ticket#20261214-77]"}, {Verdict::waiting}}},
      {"AnswerOutranksDelivered",
       {postfixNotice(kOurId, kOurId, deliveredB), answer("virus@vendor-b.test", kOurId, "Re: sample")},
       {{Verdict::waiting}, {Verdict::answered, "", "Re: sample"}, {Verdict::waiting}}},
      {"AnswerToAnotherMail", {answer("virus@vendor-b.test", kOtherId, "Re: other")},
       {{Verdict::waiting}, {Verdict::waiting}, {Verdict::waiting}}},
      {"AnswerFromNoVendorsDomain", {answer("someone@elsewhere.test", kOurId, "Re: sample")},
       {{Verdict::waiting}, {Verdict::waiting}, {Verdict::waiting}}},
      // Answers go to the reply address, not to this account: one that
      // lands here anyway is not looked for.
      {"AnswersNotLookedForWhenTheyGoElsewhere",
       {answer("virus@vendor-b.test", kOurId, "Re: sample")},
       {{Verdict::waiting}, {Verdict::waiting}, {Verdict::waiting}},
       false},
  };
}

class Tracking : public testing::TestWithParam<TrackCase> {};

TEST_P(Tracking, GivesEachVendorWhatItsMessagesSay) {
  // Each case starts a new tracker, so no verdict carries over between cases.
  const TrackCase& c = GetParam();
  DeliveryTracker tracker(kOurId, kRecipients, c.answersComeHere);
  // Every message gets the same arrival time, so only the order of take calls sequences them.
  const auto arrived = std::chrono::system_clock::now();
  // Messages are fed in the listed order, which is what the delay, relay and bounce cases depend
  // on.
  for (const auto& message : c.messages) tracker.take(message, arrived);
  ASSERT_EQ(tracker.verdicts().size(), c.expected.size());
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    const auto& verdict = tracker.verdicts()[i];
    // Names the recipient in any failure below, since the index alone would not say which one.
    SCOPED_TRACE(verdict.address);
    // The row number given to the constructor comes back unchanged at the same index.
    EXPECT_EQ(verdict.row, kRecipients[i].row);
    EXPECT_EQ(verdict.verdict, c.expected[i].verdict);
    EXPECT_EQ(verdict.status, c.expected[i].status);
    EXPECT_NE(verdict.detail.find(c.expected[i].detailHolds), std::string::npos) << verdict.detail;
  }
}

// Each case's name becomes its test name, so the names must be unique and valid as gtest names.
INSTANTIATE_TEST_SUITE_P(Tracker, Tracking, testing::ValuesIn(trackCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tracker, ReportsWhatChangedAndEndsWithNoNews) {
  DeliveryTracker tracker(kOurId, kRecipients, true);
  // take returns the indexes of the recipients whose verdict changed, and here only vendor C's
  // (index 2) did.
  const auto changed = tracker.take(postfixNotice(kOurId, kOurId, group("nobody@vendor-c.test", "failed", "5.1.1")),
                                    std::chrono::system_clock::now());
  EXPECT_EQ(changed, std::vector<std::size_t>{2});
  // A notice about other mail with no groups changes nothing, so the list it returns is empty.
  EXPECT_TRUE(tracker.take(postfixNotice(kOtherId, kOtherId, ""), std::chrono::system_clock::now()).empty());
  // Two recipients are still waiting, so the watch is not settled.
  EXPECT_FALSE(tracker.settled());
  // endWatch turns each recipient still waiting into noNews and returns their indexes, 0 and 1.
  // The bounce at index 2 is left as it was.
  EXPECT_EQ(tracker.endWatch(std::chrono::system_clock::now()), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(tracker.verdicts()[0].verdict, Verdict::noNews);
  EXPECT_EQ(tracker.verdicts()[2].verdict, Verdict::bounced);
}

// Delivered is final only where no answer can come to the account.
TEST(Tracker, SettlesWhenEveryVerdictIsFinal) {
  // With answers coming to the account, a delivered recipient could still be answered, so only the
  // run with false settles.
  for (const bool answersComeHere : {false, true}) {
    DeliveryTracker tracker(kOurId, {{1, "samples@vendor-a.test"}, {2, "nobody@vendor-c.test"}}, answersComeHere);
    tracker.take(postfixNotice(kOurId, kOurId,
                               group("samples@vendor-a.test", "delivered", "2.0.0") +
                                   group("nobody@vendor-c.test", "failed", "5.1.1")),
                 std::chrono::system_clock::now());
    EXPECT_EQ(tracker.settled(), !answersComeHere);
  }
}

// Two rows sent to one mailbox share its verdict.
TEST(Tracker, SharedMailboxGivesBothRowsTheVerdict) {
  // Rows 6 and 16 differ only in the case of the address. A single group about that mailbox
  // changes both, and indexes 0 and 1 are reported.
  DeliveryTracker tracker(kOurId, {{6, "virus@vendor-b.test"}, {16, "VIRUS@vendor-b.test"}}, true);
  EXPECT_EQ(tracker.take(postfixNotice(kOurId, kOurId, group("virus@vendor-b.test", "failed", "5.1.1")),
                         std::chrono::system_clock::now()),
            (std::vector<std::size_t>{0, 1}));
}

// --- Reading the messages themselves ----------------------------------------

TEST(ReceivedMessage, SubjectsDecodedToTheCoresCharset) {
  // Each raw subject and the bytes decodeHeaderText must return, which are GB18030 where the text
  // is not ASCII.
  struct Case {
    std::string raw;
    std::string decoded;
  };
  // Adjacent encoded words lose the space between them. Q encoding turns '_' into a space and
  // "=3A" into ':'. The iso-8859-1 word's last character comes out as '?'. An unknown encoding
  // letter leaves the word as written. Unencoded 8-bit bytes are converted too.
  const Case cases[] = {
      {"Re: [#123] sample", "Re: [#123] sample"},
      {"=?utf-8?B?5qC35pys?= received", kSampleGb + " received"},
      {"=?GB2312?B?0fmxvg==?= =?gb2312?Q?=CA=D5=B5=BD?=", kSampleGb + kReceivedGb},
      {"=?utf-8?Q?Re=3A_=E6=A0=B7=E6=9C=AC?=", "Re: " + kSampleGb},
      {"=?iso-8859-1?Q?caf=E9?=", "caf?"},
      {"=?utf-8?X?bad?= word", "=?utf-8?X?bad?= word"},
      {"\xe6\xa0\xb7\xe6\x9c\xac raw", kSampleGb + " raw"},
  };
  // The raw subject is printed with a failure so the case can be found.
  for (const auto& c : cases) EXPECT_EQ(decodeHeaderText(c.raw), c.decoded) << c.raw;
}

TEST(ReceivedMessage, TransferEncodingsUndone) {
  // The base64 body is split across two lines, and the quoted-printable body ends its first line
  // with a soft break "=\r\n".
  const std::string message =
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\naGVsbG8g\r\nd29ybGQ=\r\n"
      "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\na=3Db =\r\nc\r\n"
      "--b--\r\n";
  // Parts of a multipart message sit in `parts`, and each has its transfer encoding already
  // undone.
  const MimeEntity entity = readReceivedMessage(message);
  ASSERT_EQ(entity.parts.size(), 2u);
  EXPECT_EQ(entity.parts[0].body, "hello world");
  // "=3D" becomes '=', and the soft break vanishes, so "b " and "c" join.
  EXPECT_EQ(entity.parts[1].body, "a=b c");
}

// Only the first bytes of a large bounce are fetched: what was read counts.
TEST(ReceivedMessage, NoticeCutShortStillReadsItsRecipients) {
  // One failed group whose diagnostic is "X-Postfix; unknown user".
  const std::string whole =
      postfixNotice(kOurId, kOurId, group("nobody@vendor-c.test", "failed", "5.1.1", "X-Postfix; unknown user"));
  // Cut just before the third part, so the returned headers and the closing boundary are missing.
  const std::string cut = whole.substr(0, whole.find("Content-Description: Undelivered"));
  const DeliveryReport report = readDeliveryReport(cut);
  EXPECT_EQ(report.kind, DeliveryReport::Kind::deliveryStatus);
  EXPECT_EQ(report.envelopeId, kOurId);
  ASSERT_EQ(report.recipients.size(), 1u);
  EXPECT_EQ(report.recipients[0].action, "failed");
  // The diagnostic type and its "; " are dropped, and only the text after them is kept.
  EXPECT_EQ(report.recipients[0].diagnostic, "unknown user");
}

TEST(ReceivedMessage, EnvelopeIdIsXtextDecoded) {
  // "+2B" is the xtext escape for '+', so the stored envelope ID has it decoded. The empty
  // returned ID and groups are irrelevant here.
  const DeliveryReport report = readDeliveryReport(postfixNotice("a+2Bb@x.test", "", ""));
  EXPECT_EQ(report.envelopeId, "a+b@x.test");
}

TEST(ReceivedMessage, HostileShapesCostBoundedWork) {
  // Parts inside parts far beyond any real notice, and a huge part count.
  std::string nested;
  // Each level declares a new boundary and opens one part whose content is the next level, 200
  // deep.
  for (int i = 0; i < 200; ++i) nested += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) + "\r\n";
  const MimeEntity deep = readReceivedMessage(nested);
  int depth = 0;
  // Counts the depth by following the first part down until an entity has no parts.
  for (const MimeEntity* entity = &deep; !entity->parts.empty(); entity = &entity->parts.front()) ++depth;
  EXPECT_LE(depth, 8);

  std::string many = "Content-Type: multipart/mixed; boundary=x\r\n\r\n";
  // 10,000 parts under one boundary, of which at most 64 may be kept.
  for (int i = 0; i < 10'000; ++i) many += "--x\r\n\r\npart\r\n";
  EXPECT_LE(readReceivedMessage(many).parts.size(), 64u);
}

}  // namespace
}  // namespace vusk::tracking
