#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mail/smtp/smtp_connection.h"
#include "support/fake_window_port.h"
#include "workflow/workflow.h"

namespace vusk::workflow {

// The mailbox of vendor row `row` in these tests.
inline std::string vendorMailbox(int row) { return "vendor" + std::to_string(row) + "@av.test"; }

// Every row's mailbox as a settings file of vendor.N lines names it: the
// same one for both kinds.
inline vendors::MailboxOverrides testMailboxes() {
  vendors::MailboxOverrides mailboxes;
  for (int row = 1; row <= vendors::kVendorCount; ++row) mailboxes.sample[row - 1] = vendorMailbox(row);
  return mailboxes;
}

inline WorkflowSettings testWorkflowSettings() {
  return {"submit@vusk.test", vendors::VendorMailboxes(testMailboxes())};
}

// A workflow over a screenless window and a connection that was never
// opened, so every send ends at the transport's connection check.
class WorkflowTest : public ::testing::Test {
 protected:
  // The user's click on a vendor box: the box toggles, then its handler runs.
  void click(int row) {
    window.clickVendorBox(row);
    workflow->toggleVendor(row);
  }

  test::FakeWindowPort window;
  mail::SmtpConnection connection;
  std::unique_ptr<Workflow> workflow = std::make_unique<Workflow>(window, connection, testWorkflowSettings());
};

}  // namespace vusk::workflow
