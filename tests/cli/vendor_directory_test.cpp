// vusk-send with the vendor directory's own mailboxes: a settings file
// without vendor lines, against the real relay.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "send_fixture.h"
#include "vendors/vendor_directory.h"

namespace vusk::test {
namespace {

using vendors::SubmissionKind;

struct KindCase {
  const char* name;
  SubmissionKind kind;
  const char* argument;  // --kind's value
};

class DirectoryMailboxes : public ::testing::TestWithParam<KindCase>, protected SendCommandFixture {
 protected:
  DirectoryMailboxes() : SendCommandFixture(relayWith(RelayTls::starttls)) {
    SettingsFields fields = settingsFor(relay);
    fields.vendorLines = false;
    writeSettingsFile(settingsFile, fields);
  }
};

TEST_P(DirectoryMailboxes, AllMeansEveryVendorThatTakesTheKindByMail) {
  const KindCase& c = GetParam();
  std::vector<std::string> expected;
  for (const auto& vendor : vendors::vendorDirectory())
    if (vendor.route(c.kind).takesMail()) expected.emplace_back(vendor.route(c.kind).mailbox);
  makeFile(file("sample.zip"), 1000);

  const SendResult result = send({"--vendors", "all", "--kind", c.argument, file("sample.zip").string()});

  ASSERT_EQ(result.exitCode, 0) << result.err << relay.output();
  const auto stored = relay.messages();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].recipients, expected);
  // Each vendor left out is named, with where it does take the kind.
  for (const auto& vendor : vendors::vendorDirectory()) {
    const vendors::Route& route = vendor.route(c.kind);
    if (route.takesMail()) {
      EXPECT_THAT(result.out, testing::Not(testing::HasSubstr(std::string(vendor.name) + " takes")));
    } else {
      EXPECT_THAT(result.out, testing::HasSubstr(std::string(vendor.name) + " takes"));
      EXPECT_THAT(result.out, testing::HasSubstr(std::string(route.portal)));
    }
  }
}

TEST_P(DirectoryMailboxes, NamingAVendorThatTakesNoMailIsRefusedWithItsWebForm) {
  const KindCase& c = GetParam();
  int withoutMail = 0;
  int withMail = 0;
  for (const auto& vendor : vendors::vendorDirectory())
    (vendor.route(c.kind).takesMail() ? withMail : withoutMail) = vendor.row;
  ASSERT_NE(withoutMail, 0);
  makeFile(file("sample.zip"), 1000);

  const SendResult result = send({"--vendors", std::to_string(withMail) + "," + std::to_string(withoutMail),
                                  "--kind", c.argument, file("sample.zip").string()});

  EXPECT_EQ(result.exitCode, 2) << result.err;
  EXPECT_THAT(result.err, testing::HasSubstr(std::string(vendors::vendorAt(withoutMail).route(c.kind).portal)));
  EXPECT_TRUE(relay.messages().empty());
  EXPECT_TRUE(relay.sessions().empty()) << "refused before the log-in";
}

INSTANTIATE_TEST_SUITE_P(Kinds, DirectoryMailboxes,
                         ::testing::Values(KindCase{"Samples", SubmissionKind::sample, "sample"},
                                           KindCase{"FalsePositives", SubmissionKind::falsePositive,
                                                    "false-positive"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The directory as the user reads it, with or without a settings file.
TEST(ListVendors, PrintsBothKindsWithEvidenceAndDate) {
  TempFolder home{"vusk-cli"};
  const SendResult result = runSend({"--list-vendors"}, home.path());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.out, testing::HasSubstr("Samples:\n"));
  EXPECT_THAT(result.out, testing::HasSubstr("False positives:\n"));
  for (const auto& vendor : vendors::vendorDirectory())
    for (const auto kind : vendors::kSubmissionKinds) {
      const vendors::Route& route = vendor.route(kind);
      const std::string row = (vendor.row < 10 ? " " : "") + std::to_string(vendor.row) + " " +
                              std::string(vendor.name) + ": ";
      const std::string place =
          route.takesMail() ? std::string(route.mailbox) : "not by mail; web form " + std::string(route.portal);
      EXPECT_THAT(result.out, testing::HasSubstr(row + place + "\n"));
      EXPECT_THAT(result.out, testing::HasSubstr(std::string(route.evidence) + "; checked " +
                                                 std::string(vendor.checked) + "\n"));
    }
}

TEST(ListVendors, ShowsTheSettingsMailboxesOverTheDirectorys) {
  TempFolder home{"vusk-cli"};
  SettingsFields fields;
  fields.mailbox = "submit@vusk.test";
  fields.password = "list-password";
  fields.port = 25;
  const auto settingsFile = home.path() / "vusk.conf";
  writeSettingsFile(settingsFile, fields);
  const SendResult result = runSend({"--config", settingsFile.string(), "--list-vendors"}, home.path());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.out, testing::HasSubstr(" 7 Microsoft: " + vendorMailbox(7) + "\n      set in the settings file\n"));
  EXPECT_THAT(result.out, testing::Not(testing::HasSubstr("not by mail")));
  EXPECT_TRUE(result.err.empty()) << result.err;
}

TEST(ListVendors, SendsNothingSoTakesNoFile) {
  TempFolder home{"vusk-cli"};
  const SendResult result = runSend({"--list-vendors", "sample.zip"}, home.path());
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_THAT(result.err, testing::HasSubstr("--list-vendors"));
}

}  // namespace
}  // namespace vusk::test
