// vusk-send against the real relay: what reaches the server, from the
// envelope to the last byte of the attachment, read back by Python's email
// package.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "send_fixture.h"

namespace vusk::test {
namespace {

using testing::ElementsAreArray;

constexpr const char* kReplyAddress = "analyst@example.org";

std::vector<std::string> mailboxesOf(const std::vector<int>& rows) {
  std::vector<std::string> mailboxes;
  for (const int row : rows) mailboxes.push_back(vendorMailbox(row));
  return mailboxes;
}

// --to arguments of the checker, one per mailbox, in order.
std::vector<std::string> toArguments(const std::vector<std::string>& mailboxes) {
  std::vector<std::string> arguments;
  for (const auto& mailbox : mailboxes) arguments.insert(arguments.end(), {"--to", mailbox});
  return arguments;
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The settings' default: STARTTLS with log-in, as a deployment runs it.
class SubmissionOverStarttls : public ::testing::Test, protected SendCommandFixture {
 protected:
  SubmissionOverStarttls() : SendCommandFixture(relayWith(RelayTls::starttls)) {}
};

TEST_F(SubmissionOverStarttls, StoresEnvelopeHeaderBodyAndAttachmentComplete) {
  // Not a multiple of 57 bytes: the last base64 line is a short one.
  makeFile(file("sample.zip"), 70'001);
  const std::string message = "请尽快分析, please look at it soon";

  const SendResult result = send({"--vendors", "3,1", "--reply-to", kReplyAddress, "--message", message,
                                  file("sample.zip").string()});

  ASSERT_EQ(result.exitCode, 0) << result.err << relay.output();
  EXPECT_EQ(result.err, "") << "no progress line when standard error is no terminal";
  const auto stored = relay.messages();
  ASSERT_EQ(stored.size(), 1u);
  // The outcome, then what proves and traces the submission: the mail's own
  // Message-ID and the server's answer to the final dot.
  const std::string content = stored[0].content();
  const auto idAt = content.find("\r\nMessage-ID: <");
  ASSERT_NE(idAt, std::string::npos);
  const std::string idLine = content.substr(idAt + 2, content.find("\r\n", idAt + 2) - idAt - 2);
  EXPECT_EQ(result.out.rfind(std::string(kSentLine) + idLine + "\nServer: OK stored as ", 0), 0u) << result.out;
  EXPECT_EQ(stored[0].mailFrom, relay.user());
  EXPECT_THAT(stored[0].recipients, ElementsAreArray(mailboxesOf({3, 1})));
  EXPECT_TRUE(stored[0].tls);
  EXPECT_EQ(stored[0].login, relay.user());
  const ProgramResult check = checkStoredMail(
      stored[0], joined(toArguments(mailboxesOf({3, 1})),
                        {"--from", relay.user(), "--reply-to", kReplyAddress, "--subject", kSampleSubject, "--body",
                         std::string(kSampleBodyPrefix) + message, "--attachment", "sample.zip",
                         file("sample.zip").string()}));
  EXPECT_EQ(check.exitCode, 0) << check.output;
}

// The rest runs over plain TCP on loopback: cheaper to start, same mail.
class PlainRelaySubmission : protected SendCommandFixture {
 protected:
  PlainRelaySubmission() : SendCommandFixture(relayWith(RelayTls::plain)) {}
};

class LargestFile : public ::testing::Test, protected PlainRelaySubmission {};

TEST_F(LargestFile, OneByteBelowTheLimitArrivesWhole) {
  makeFile(file("largest.zip"), 19'999'999, 7);

  const SendResult result = send({"--vendors", "2", file("largest.zip").string()});

  ASSERT_EQ(result.exitCode, 0) << result.err << relay.output();
  const auto stored = relay.messages();
  ASSERT_EQ(stored.size(), 1u);
  const ProgramResult check =
      checkStoredMail(stored[0], {"--attachment", "largest.zip", file("largest.zip").string()});
  EXPECT_EQ(check.exitCode, 0) << check.output;
}

// The checks before the log-in let every good form through: a host given
// by name, and a reply address of the longest length with a name before it.
class AcceptedForms : public ::testing::Test, protected PlainRelaySubmission {};

TEST_F(AcceptedForms, HostByNameAndReplyAddressOf254CharactersArrive) {
  SettingsFields fields = settingsFor(relay);
  fields.host = "localhost";
  writeSettingsFile(settingsFile, fields);
  makeFile(file("sample.zip"), 1'000);
  const std::string address = std::string(242, 'r') + "@example.org";

  const SendResult result =
      send({"--vendors", "2", "--reply-to", "Analyst <" + address + ">", file("sample.zip").string()});

  ASSERT_EQ(result.exitCode, 0) << result.err << relay.output();
  const auto stored = relay.messages();
  ASSERT_EQ(stored.size(), 1u);
  const ProgramResult check = checkStoredMail(stored[0], {"--reply-to", address, "--reply-to-name", "Analyst"});
  EXPECT_EQ(check.exitCode, 0) << check.output;
}

// --kind, --reply-to and --message: subject, body and Reply-To line.
struct KindCase {
  const char* name;
  std::vector<std::string> arguments;  // before the file
  const char* subject;
  std::string body;
  const char* replyTo;  // nullptr: the mail has no Reply-To line
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

class KindAndReply : public ::testing::TestWithParam<KindCase>, protected PlainRelaySubmission {};

TEST_P(KindAndReply, SubjectBodyAndReplyToFollowTheArguments) {
  const KindCase& c = GetParam();
  makeFile(file("kind.zip"), 1'000);
  auto arguments = c.arguments;
  arguments.push_back(file("kind.zip").string());

  const SendResult result = send(arguments);

  ASSERT_EQ(result.exitCode, 0) << result.err << relay.output();
  const auto stored = relay.messages();
  ASSERT_EQ(stored.size(), 1u);
  std::vector<std::string> expected{"--subject", c.subject, "--body", c.body,
                                    "--attachment", "kind.zip", file("kind.zip").string()};
  if (c.replyTo) {
    expected.insert(expected.end(), {"--reply-to", c.replyTo});
  } else {
    expected.push_back("--no-reply-to");
    EXPECT_EQ(stored[0].content().find("Reply-To:"), std::string::npos);
  }
  const ProgramResult check = checkStoredMail(stored[0], expected);
  EXPECT_EQ(check.exitCode, 0) << check.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KindAndReply,
    ::testing::Values(
        KindCase{"SampleByDefaultNoReplyTo", {"--vendors", "1"}, kSampleSubject, kSampleBodyPrefix, nullptr},
        KindCase{"SampleNamedWithReplyTo",
                 {"--kind", "sample", "--vendors", "1", "--reply-to", kReplyAddress, "--message", "hello"},
                 kSampleSubject, std::string(kSampleBodyPrefix) + "hello", kReplyAddress},
        KindCase{"FalsePositiveNoReplyTo",
                 {"--kind", "false-positive", "--vendors", "1", "--message", "误报：这是我们自己的安装程序"},
                 kFalsePositiveSubject, std::string(kFalsePositiveBodyPrefix) + "误报：这是我们自己的安装程序", nullptr},
        KindCase{"FalsePositiveWithReplyTo",
                 {"--vendors", "1", "--reply-to", kReplyAddress, "--kind", "false-positive"},
                 kFalsePositiveSubject, kFalsePositiveBodyPrefix, kReplyAddress}),
    [](const auto& info) { return std::string(info.param.name); });

// --vendors: one RCPT TO per row given, in the order given, and the To
// line in the same order.
struct VendorCase {
  const char* name;
  std::vector<std::string> arguments;  // before the file
  std::vector<int> rows;
};

void PrintTo(const VendorCase& c, std::ostream* out) { *out << c.name; }

std::vector<int> everyRow() {
  std::vector<int> rows;
  for (int row = 1; row <= 16; ++row) rows.push_back(row);
  return rows;
}

class VendorRows : public ::testing::TestWithParam<VendorCase>, protected PlainRelaySubmission {};

TEST_P(VendorRows, RecipientsFollowTheRowsGivenRepeatsIncluded) {
  const VendorCase& c = GetParam();
  makeFile(file("rows.zip"), 100);
  auto arguments = c.arguments;
  arguments.push_back(file("rows.zip").string());

  const SendResult result = send(arguments);

  ASSERT_EQ(result.exitCode, 0) << result.err << relay.output();
  const auto stored = relay.messages();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_THAT(stored[0].recipients, ElementsAreArray(mailboxesOf(c.rows)));
  const ProgramResult check = checkStoredMail(stored[0], toArguments(mailboxesOf(c.rows)));
  EXPECT_EQ(check.exitCode, 0) << check.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, VendorRows,
                         ::testing::Values(VendorCase{"OneRow", {"--vendors", "7"}, {7}},
                                           VendorCase{"OrderAsGiven", {"--vendors", "16,2,9"}, {16, 2, 9}},
                                           VendorCase{"RowGivenTwice", {"--vendors", "5,5,1"}, {5, 5, 1}},
                                           VendorCase{"RepeatApart", {"--vendors", "4,12,4"}, {4, 12, 4}},
                                           VendorCase{"AllInTableOrder", {"--vendors", "all"}, everyRow()},
                                           VendorCase{"AllByDefault", {}, everyRow()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vusk::test
