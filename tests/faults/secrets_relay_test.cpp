// The password and the credentials sent in the AUTH exchange never reach
// anything the relay stores or logs, nor anything the client reports or the
// window shows, on a real log-in through the relay.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mail/smtp/smtp_connection.h"
#include "secret_forms.h"
#include "support/fake_window_port.h"
#include "support/relay_fixture.h"
#include "wording/describe.h"
#include "workflow/workflow.h"

namespace vusk::faults {
namespace {

using test::FakeWindowPort;

std::string readWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A real log-in and submissions through the relay, one accepted and one
// refused: nothing the relay stored or logged, nothing the client reported
// and nothing the window showed holds the password in any form.
TEST(SecretsThroughTheRelay, NothingStoredLoggedOrShownHoldsThem) {
  test::RelayOptions options;
  options.tls = test::RelayTls::starttls;
  options.password = "Unshown-Relay-Secret-42";
  options.refusedRecipients = {"vendor2@av.test"};
  const test::TestRelay relay(options);
  const SecretForms secrets{options.password, "VW5zaG93bi1SZWxheS1TZWNyZXQtNDI=",
                            "AHN1Ym1pdHRlckB2dXNrLnRlc3QAVW5zaG93bi1SZWxheS1TZWNyZXQtNDI="};
  ASSERT_EQ(relay.user(), "submitter@vusk.test");  // the token above is made for this name

  mail::SmtpConnection smtp;
  ASSERT_TRUE(smtp.connectSmtpServer({mail::TlsMode::starttls, relay.caFile().string()}, relay.host(),
                                     relay.port(), relay.user(), relay.password(), 10000))
      << smtp.lastDetail() << "\n" << relay.output();
  FakeWindowPort window;
  workflow::WorkflowSettings settings;
  settings.submissionMailbox = relay.user();
  vendors::MailboxOverrides mailboxes;
  for (int row = 1; row <= vendors::kVendorCount; ++row)
    mailboxes.sample[row - 1] = "vendor" + std::to_string(row) + "@av.test";
  settings.mailboxes = vendors::VendorMailboxes(mailboxes);
  workflow::Workflow workflow(window, smtp, settings);
  const auto file = relay.scratchFolder() / "sample.zip";
  std::ofstream(file) << "sample";
  window.setPath(file.string());
  window.typeReplyAddress("me@user.test");

  window.clickVendorBox(1);
  workflow.toggleVendor(1);
  workflow.sendSubmission();  // accepted
  workflow.waitForWorkers();
  window.clickVendorBox(2);
  workflow.toggleVendor(2);
  workflow.sendSubmission();  // refused: vendor 2's mailbox
  workflow.waitForWorkers();
  EXPECT_TRUE(smtp.disconnectSmtpServer());

  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(relay.received("auth-accepted"));
  const auto maildir = messages.front().emlFile.parent_path();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(maildir)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    EXPECT_NO_SECRET(readWhole(entry.path()), secrets);
  }
  EXPECT_NO_SECRET(relay.output(), secrets);
  EXPECT_EQ(window.events().size(), 6u);
  for (const auto& event : window.events()) EXPECT_NO_SECRET(event.text, secrets);
  EXPECT_NO_SECRET(wording::describe(smtp.lastOutcome()), secrets);
  EXPECT_NO_SECRET(smtp.lastOutcome().text, secrets);
  EXPECT_NO_SECRET(smtp.lastDetail(), secrets);
}

}  // namespace
}  // namespace vusk::faults
