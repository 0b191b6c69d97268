#pragma once

// The workflow over a screenless window, logged in to a relay of its own
// over plain TCP on the loopback interface: for tests about what the
// workflow makes of its inputs and of many submissions, not about TLS.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mail/smtp/smtp_connection.h"
#include "support/fake_window_port.h"
#include "support/relay_fixture.h"
#include "wording/describe.h"
#include "workflow/workflow.h"
#include "workflow/workflow_texts.h"

namespace vusk::test {

// A window event in a failure message: its kind and its text, with bytes
// outside printable ASCII (GBK texts) as hex escapes.
inline void PrintTo(const FakeWindowPort::Event& event, std::ostream* os) {
  *os << (event.kind == FakeWindowPort::EventKind::message ? "message \"" : "status \"");
  for (const char c : event.text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      *os << c;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      *os << "\\x" << kHex[byte >> 4] << kHex[byte & 0xF];
    }
  }
  *os << '"';
}

}  // namespace vusk::test

namespace vusk::workflow {

class WorkflowRelayTest : public ::testing::Test {
 protected:
  using Event = test::FakeWindowPort::Event;

  static constexpr int kReplyTimeoutMs = 10000;  // about what arrives, not how fast
  static constexpr const char* kReplyAddress = "analyst@example.org";

  static std::string vendorMailbox(int row) { return "vendor" + std::to_string(row) + "@av.test"; }

  static test::RelayOptions plainRelay() {
    test::RelayOptions options;
    options.tls = test::RelayTls::plain;
    return options;
  }

  // Logs in as a deployment would: over the TLS the relay offers, trusting
  // its own CA, else in the clear (loopback only).
  explicit WorkflowRelayTest(test::RelayOptions options = plainRelay()) : relay(std::move(options)) {
    mail::TlsSettings tls{mail::TlsMode::none, {}};
    if (relay.options().tls == test::RelayTls::starttls) tls = {mail::TlsMode::starttls, relay.caFile().string()};
    if (relay.options().tls == test::RelayTls::implicit) tls = {mail::TlsMode::implicit, relay.caFile().string()};
    if (!connection.connectSmtpServer(tls, relay.host(), relay.port(), relay.user(), relay.password(),
                                      kReplyTimeoutMs))
      throw std::runtime_error("cannot log in to the relay: " + wording::describe(connection.lastOutcome()) + "\n" +
                               relay.output());
    WorkflowSettings settings;
    settings.submissionMailbox = relay.user();
    vendors::MailboxOverrides mailboxes;
    for (int row = 1; row <= vendors::kVendorCount; ++row) mailboxes.sample[row - 1] = vendorMailbox(row);
    settings.mailboxes = vendors::VendorMailboxes(mailboxes);
    workflow = std::make_unique<Workflow>(window, connection, settings);
  }

  // From here on each sent submission's mailbox is watched as `tracking`
  // says, with the same vendor mailboxes.
  void useTracking(TrackingSettings tracking) {
    WorkflowSettings settings;
    settings.submissionMailbox = relay.user();
    vendors::MailboxOverrides mailboxes;
    for (int row = 1; row <= vendors::kVendorCount; ++row) mailboxes.sample[row - 1] = vendorMailbox(row);
    settings.mailboxes = vendors::VendorMailboxes(mailboxes);
    settings.tracking = std::move(tracking);
    workflow = std::make_unique<Workflow>(window, connection, settings);
  }

  // From here on the vendors' mailboxes are the vendor directory's, as with
  // a settings file that names none.
  void useDirectoryMailboxes() {
    workflow = std::make_unique<Workflow>(window, connection, WorkflowSettings{relay.user(), {}});
  }

  // The user's choice of kind: the radio button, then its handler.
  void chooseKind(vendors::SubmissionKind kind) {
    window.selectKind(kind == vendors::SubmissionKind::sample, kind == vendors::SubmissionKind::falsePositive);
    workflow->kindChanged();
  }

  // The user's click on a vendor box: the box toggles, then its handler runs.
  void click(int row) {
    window.clickVendorBox(row);
    workflow->toggleVendor(row);
  }

  std::filesystem::path makeFile(const std::string& name, const std::string& content) {
    const auto path = relay.scratchFolder() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Presses Send, waits for the worker it started, and returns what the
  // window showed meanwhile.
  std::vector<Event> pressSend() {
    const auto before = window.events().size();
    workflow->sendSubmission();
    workflow->waitForWorkers();
    const auto all = window.events();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }

  // Runs check_eml.py on a stored mail: "ok\n" when all matched.
  static std::string check(const test::StoredMessage& message, const std::vector<std::string>& arguments) {
    return test::runPythonChecker(VUSK_CHECK_EML_SCRIPT, message.emlFile, arguments).output;
  }

  static std::vector<Event> sent() {
    return {test::FakeWindowPort::status(std::string(texts::kSending)),
            test::FakeWindowPort::message(std::string(texts::kSendSucceeded)),
            test::FakeWindowPort::status(std::string(texts::kSendSucceeded))};
  }

  static std::vector<Event> failed(std::string_view reason) {
    return {test::FakeWindowPort::status(std::string(texts::kSending)),
            test::FakeWindowPort::message(std::string(texts::kSendFailedReason) + std::string(reason)),
            test::FakeWindowPort::status(std::string(texts::kSendFailed))};
  }

  test::TestRelay relay;
  mail::SmtpConnection connection;
  test::FakeWindowPort window;
  std::unique_ptr<Workflow> workflow;
};

}  // namespace vusk::workflow
