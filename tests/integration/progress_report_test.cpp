// The progress reports of a send against what the relay stored: they count
// the bytes of the data phase, from 0 to the whole of it, and never go
// back. The relay stores the data without the final ".\r\n" line.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mail/mime/attachment_file.h"
#include "mail/smtp/smtp_connection.h"
#include "support/relay_fixture.h"
#include "wording/describe.h"

namespace {

namespace mail = vusk::mail;
namespace wording = vusk::wording;
using vusk::mail::SmtpConnection;
using vusk::mail::TlsMode;
using vusk::test::RelayOptions;
using vusk::test::RelayTls;
using vusk::test::TestRelay;

// Passed to every connectSmtpServer call in this file as its last argument, in milliseconds.
constexpr int kReplyTimeoutMs = 10000;
// The reports count the data as sent, dot line included, while the relay stores it without: a
// stored message of 1,000 bytes must end at a report of 1,003.
constexpr std::size_t kFinalDotLine = 3;  // ".\r\n", which the relay does not store
// The list as sendMail's `to` takes it, each mailbox followed by ";".
constexpr const char* kRecipients = "samples@vendor-one.test;virus@vendor-two.test;";
// The relay of ProgressWithoutData refuses this mailbox, so that send ends before the data phase.
constexpr const char* kRefused = "virus@vendor-two.test";

using Report = std::pair<std::uint64_t, std::uint64_t>;  // written, total

struct ProgressCase {
  const char* name;
  // The test casts this to size_t only after checking it is not negative, so -1 never reaches
  // attach.
  long attachmentBytes;  // -1: no attachment (a single-part message)
};

void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.name; }

// Each test builds its own relay and logs in over plain SMTP, with a callback that appends every
// (written, total) pair to `reports` in the order it is called. Tests attach files, call send once
// and compare the reports with what the relay stored.
class ProgressReports : public ::testing::TestWithParam<ProgressCase> {
 protected:
  explicit ProgressReports(std::vector<std::string> refused = {}) : relay(optionsRefusing(std::move(refused))) {
    // A failed log-in throws with the relay's output, so no test of this suite runs against a
    // connection that is not logged in.
    if (!connection.connectSmtpServer({TlsMode::none, ""}, relay.host(), relay.port(), relay.user(),
                                      relay.password(), kReplyTimeoutMs))
      throw std::runtime_error("cannot log in to the relay: " + relay.output());
    connection.setProgressCallback([this](std::uint64_t written, std::uint64_t total) {
      reports.emplace_back(written, total);
    });
  }

  // Static, since it is called while `relay` is being built and must not touch the fixture's
  // members. Plain TLS, to match the TlsMode::none log-in.
  static RelayOptions optionsRefusing(std::vector<std::string> refused) {
    RelayOptions options;
    options.tls = RelayTls::plain;
    options.refusedRecipients = std::move(refused);
    return options;
  }

  // Writes `size` random bytes (seed 3) to sample.zip in the relay's scratch folder and loads it
  // as an attachment. ASSERT_TRUE here returns from attach only.
  void attach(std::size_t size) {
    std::string bytes(size, '\0');
    std::mt19937 generator(3);
    for (auto& byte : bytes) byte = static_cast<char>(generator());
    const auto path = relay.scratchFolder() / "sample.zip";
    std::ofstream(path, std::ios::binary) << bytes;
    auto loaded = mail::loadAttachmentFile(path.string());
    ASSERT_TRUE(loaded);
    attachments.push_back(std::move(*loaded));
  }

  // Moves the attachments into the request, so each send takes those attached since the last one.
  // The text is empty when the mail was sent.
  std::string send() {
    return wording::describe(connection.sendMail({.subject = "Sample", .body = "Please look.", .to = kRecipients,
                                                  .sender = relay.user(), .attachments = std::move(attachments)}));
  }

  // Declared first: the constructor body logs in to it.
  TestRelay relay;
  SmtpConnection connection;
  std::vector<mail::MailAttachment> attachments;
  std::vector<Report> reports;
};

TEST_P(ProgressReports, RunFromZeroToTheStoredDataPlusTheDotLineAndNeverBack) {
  if (GetParam().attachmentBytes >= 0) attach(static_cast<std::size_t>(GetParam().attachmentBytes));

  ASSERT_EQ(send(), "");

  const auto stored = relay.messages();
  ASSERT_EQ(stored.size(), 1u);
  const std::string content = stored[0].content();
  ASSERT_GE(content.size(), 2u);
  // The data must end with a line break for the dot line to stand on a line of its own.
  ASSERT_EQ(content.substr(content.size() - 2), "\r\n") << "the data's last line before the dot";
  const std::uint64_t dataBytes = content.size() + kFinalDotLine;
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), Report(0, dataBytes));
  EXPECT_EQ(reports.back(), Report(dataBytes, dataBytes));
  // Starts at 1: the first report is checked above against (0, total), and each later one against
  // the report before it.
  for (std::size_t i = 1; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].second, dataBytes) << "report " << i;
    EXPECT_GE(reports[i].first, reports[i - 1].first) << "report " << i << " went back";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProgressReports,
                         ::testing::Values(ProgressCase{"NoAttachment", -1}, ProgressCase{"EmptyFile", 0},
                                           ProgressCase{"SmallFile", 1000},
                                           // Its base64 spans several of the transport's slices.
                                           ProgressCase{"MegabyteFile", 1'000'000}),
                         [](const auto& info) { return std::string(info.param.name); });

class ProgressWithoutData : public ProgressReports {
 protected:
  ProgressWithoutData() : ProgressReports({kRefused}) {}
};

// The refused recipient ends the send before DATA, so the callback is never called and the relay
// stores nothing.
TEST_F(ProgressWithoutData, RefusedRecipientReportsNothing) {
  attach(1000);

  EXPECT_NE(send(), "");

  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(relay.messages().empty());
}

}  // namespace
