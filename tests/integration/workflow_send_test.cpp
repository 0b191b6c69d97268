// Send, from the window's handlers to the mail the relay stored: the
// workflow over a screenless window, the real transport and the aiosmtpd
// relay, with the stored mail read back by Python's email package.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mail/smtp/smtp_connection.h"
#include "support/fake_window_port.h"
#include "support/relay_fixture.h"
#include "support/text_encoding.h"
#include "workflow_relay_fixture.h"
#include "workflow/workflow.h"
#include "workflow/workflow_texts.h"

namespace vusk::workflow {
namespace {

using test::FakeWindowPort;
using test::RelayOptions;
using test::RelayTls;
using test::TestRelay;

// The sample kind's subject and body prefix, written out here in UTF-8 as
// a reader of the mail sees them.
constexpr const char* kSampleSubjectUtf8 = "VUSK病毒样本收集体系提交\"病毒样本文件\"-Sample file";
constexpr const char* kSampleBodyPrefixUtf8 =
    "该文件是用户提交的\"病毒样本文件\"\r\n如果加密 请尝试密码\"qelmo\"\r\n"
    "Submitters think this file is virus or Malware!\r\n"
    "If the file encryption ,Please try password: qelmo\r\n\r\n用户要说的话：\r\nUsers want to say：\r\n";

// The window gives texts as GB18030 bytes; the tests keep theirs in UTF-8.
std::string toGb18030(const std::string& utf8) { return test::encodeUtf8As("GB18030", utf8); }

// The relay offers STARTTLS: the workflow's mail goes as a deployment's would.
class WorkflowThroughRelayTest : public WorkflowRelayTest {
 protected:
  explicit WorkflowThroughRelayTest(RelayOptions options = {}) : WorkflowRelayTest(std::move(options)) {}
};

TEST_F(WorkflowThroughRelayTest, SubmissionArrivesWithEverythingTheUserSetUp) {
  const auto file = makeFile("样本 文件.zip", std::string("PK\x03\x04 sample\0bytes", 17));
  click(3);
  click(7);
  window.setPath(file.string());
  window.typeReplyAddress(kReplyAddress);
  window.typeExtraMessage(toGb18030("请尽快分析，谢谢"));
  workflow->sendSubmission();
  workflow->waitForWorkers();
  EXPECT_EQ(window.events(), sent());

  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].mailFrom, relay.user());
  EXPECT_EQ(messages[0].recipients, (std::vector{vendorMailbox(3), vendorMailbox(7)}));
  EXPECT_EQ(check(messages[0], {"--from", relay.user(), "--to", vendorMailbox(3), "--to", vendorMailbox(7),
                                "--reply-to", kReplyAddress, "--subject", kSampleSubjectUtf8, "--body",
                                std::string(kSampleBodyPrefixUtf8) + "请尽快分析，谢谢", "--charset", "gb2312",
                                "--attachment", "样本 文件.zip", file.string()}),
            "ok\n");
}

// Each text goes out under the label its own characters need, and a
// strict reader gets back exactly what the user typed: in the message and
// in the reply address's display name, each labelled on its own.
struct LabelCase {
  const char* name;
  std::string typed;  // UTF-8
  std::string bodyLabel;
};

void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.name; }

class WorkflowLabelTest : public WorkflowThroughRelayTest, public testing::WithParamInterface<LabelCase> {};

TEST_P(WorkflowLabelTest, TextsDecodeExactly) {
  const auto file = makeFile("sample.zip", "content");
  click(1);
  window.setPath(file.string());
  window.typeReplyAddress(toGb18030(GetParam().typed) + " <" + kReplyAddress + ">");
  window.typeExtraMessage(toGb18030(GetParam().typed));
  workflow->sendSubmission();
  workflow->waitForWorkers();
  EXPECT_EQ(window.events(), sent());
  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(check(messages[0], {"--body", std::string(kSampleBodyPrefixUtf8) + GetParam().typed, "--charset",
                                GetParam().bodyLabel, "--reply-to", kReplyAddress, "--reply-to-name",
                                GetParam().typed, "--subject", kSampleSubjectUtf8, "--attachment", "sample.zip",
                                file.string()}),
            "ok\n");
}

INSTANTIATE_TEST_SUITE_P(Labels, WorkflowLabelTest,
                         testing::Values(LabelCase{"Gb2312Chinese", "请尽快分析", "gb2312"},
                                         LabelCase{"TraditionalAndGbkOnly", "繁體字 堃", "gbk"},
                                         // A character GBK lacks comes as a GB18030 four-byte sequence.
                                         LabelCase{"Emoji", "样本 😀", "gb18030"},
                                         LabelCase{"GbkAndEmoji", "繁體 😀", "gb18030"}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the directory's mailboxes, each Send goes to the ticked vendors'
// mailboxes for the kind chosen, and to no vendor that takes it by no mail.
TEST_F(WorkflowThroughRelayTest, RecipientsAreTheTickedVendorsMailboxesForTheKind) {
  using vendors::SubmissionKind;
  const auto mailbox = [](int row, SubmissionKind kind) {
    return std::string(vendors::vendorAt(row).route(kind).mailbox);
  };
  // Rows by what they take: Kaspersky samples only, ESET and Avira both,
  // Symantec false positives only.
  constexpr int kSamplesOnly = 14, kBoth = 4, kOtherBoth = 15, kFalsePositivesOnly = 5;
  ASSERT_TRUE(mailbox(kFalsePositivesOnly, SubmissionKind::sample).empty());
  ASSERT_TRUE(mailbox(kSamplesOnly, SubmissionKind::falsePositive).empty());
  useDirectoryMailboxes();
  window.setPath(makeFile("sample.zip", "PK\x03\x04 sample").string());
  window.typeReplyAddress(kReplyAddress);

  click(kSamplesOnly);
  click(kBoth);
  chooseKind(SubmissionKind::falsePositive);
  click(kFalsePositivesOnly);
  click(kOtherBoth);
  EXPECT_EQ(pressSend(), sent());
  chooseKind(SubmissionKind::sample);
  EXPECT_EQ(pressSend(), sent());

  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].recipients, (std::vector{mailbox(kBoth, SubmissionKind::falsePositive),
                                                 mailbox(kFalsePositivesOnly, SubmissionKind::falsePositive),
                                                 mailbox(kOtherBoth, SubmissionKind::falsePositive)}));
  EXPECT_EQ(messages[1].recipients,
            (std::vector{mailbox(kSamplesOnly, SubmissionKind::sample), mailbox(kBoth, SubmissionKind::sample),
                         mailbox(kOtherBoth, SubmissionKind::sample)}));
}

TEST_F(WorkflowThroughRelayTest, EachMailCarriesOnlyItsOwnFile) {
  const auto first = makeFile("first.zip", "first file");
  const auto second = makeFile("second.zip", "second file, longer");
  click(2);
  window.typeReplyAddress(kReplyAddress);
  for (const auto& file : {first, second}) {
    window.setPath(file.string());
    workflow->sendSubmission();
    workflow->waitForWorkers();
  }
  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(check(messages[0], {"--attachment", "first.zip", first.string()}), "ok\n");
  EXPECT_EQ(check(messages[1], {"--attachment", "second.zip", second.string()}), "ok\n");
}

// The first worker is held with its file read and its mail not yet sent;
// the second Send is pressed meanwhile.
TEST_F(WorkflowThroughRelayTest, TwoSendsAtOnceDoNotMix) {
  const auto first = makeFile("first.zip", "first file");
  const auto second = makeFile("second.zip", "second file, longer");
  click(2);
  window.typeReplyAddress(kReplyAddress);
  window.holdWorkersAtReplyAddress();
  window.setPath(first.string());
  workflow->sendSubmission();
  ASSERT_TRUE(window.waitForHeldWorker());
  window.setPath(second.string());
  workflow->sendSubmission();
  window.releaseWorkers();
  workflow->waitForWorkers();

  // Both workers go on at once, so either mail may come first; each
  // carries its own file, whole and alone.
  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 2u);
  const bool firstFirst = check(messages[0], {"--attachment", "first.zip", first.string()}) == "ok\n";
  EXPECT_EQ(check(messages[firstFirst ? 0 : 1], {"--attachment", "first.zip", first.string()}), "ok\n");
  EXPECT_EQ(check(messages[firstFirst ? 1 : 0], {"--attachment", "second.zip", second.string()}), "ok\n");
  EXPECT_EQ(window.messages(),
            (std::vector{std::string(texts::kSendSucceeded), std::string(texts::kSendSucceeded)}));
}

class WorkflowRefusingRelayTest : public WorkflowThroughRelayTest {
 protected:
  WorkflowRefusingRelayTest() : WorkflowThroughRelayTest({.refusedRecipients = {vendorMailbox(7)}}) {}
};

TEST_F(WorkflowRefusingRelayTest, ServersReasonIsShownAndTheFileIsNotLeftBehind) {
  const auto file = makeFile("sample.zip", "content");
  click(3);
  click(7);
  window.setPath(file.string());
  window.typeReplyAddress(kReplyAddress);
  workflow->sendSubmission();
  workflow->waitForWorkers();
  EXPECT_EQ(window.events(),
            (std::vector{FakeWindowPort::status(std::string(texts::kSending)),
                         FakeWindowPort::message(std::string(texts::kSendFailedReason) + "5.1.1 <" +
                                                 vendorMailbox(7) + ">: Recipient address rejected"),
                         FakeWindowPort::status(std::string(texts::kSendFailed))}));
  EXPECT_TRUE(relay.messages().empty());

  // Sent again without the refused vendor: the file is in the mail once.
  click(7);
  workflow->sendSubmission();
  workflow->waitForWorkers();
  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].recipients, (std::vector{vendorMailbox(3)}));
  EXPECT_EQ(check(messages[0], {"--attachment", "sample.zip", file.string()}), "ok\n");
}

}  // namespace
}  // namespace vusk::workflow
