// The vendor directory as data: every fact in a form the program can use,
// and every route the user cannot mail names where to go instead.
#include "vendors/vendor_directory.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "settings/settings.h"
#include "vendors/vendor_mailboxes.h"
#include "wording/describe.h"
#include "workflow/report.h"

namespace vusk::vendors {
namespace {

// A mailbox must pass the rule a settings file's vendor lines pass.
bool settingsWouldTake(int row, std::string_view mailbox) {
  const std::string text = "host = smtp.vusk.test\nmailbox = submit@vusk.test\npassword = x\nvendor." +
                           std::to_string(row) + " = " + std::string(mailbox) + "\n";
  std::string error;
  return settings::parseSettings(text, "/etc/vusk", error).has_value();
}

TEST(VendorDirectory, EveryRouteIsUsable) {
  const std::regex checkedDate(R"(\d{4}-\d{2}(-\d{2})?)");
  for (const VendorRow& vendor : vendorDirectory()) {
    SCOPED_TRACE(vendor.name);
    EXPECT_EQ(&vendorAt(vendor.row), &vendor);
    EXPECT_TRUE(std::regex_match(std::string(vendor.checked), checkedDate)) << vendor.checked;
    EXPECT_FALSE(vendor.sources.empty());
    for (const SubmissionKind kind : kSubmissionKinds) {
      const Route& route = vendor.route(kind);
      EXPECT_FALSE(route.evidence.empty());
      if (route.takesMail()) {
        EXPECT_TRUE(settingsWouldTake(vendor.row, route.mailbox)) << route.mailbox;
      } else {
        // The user is told where else to go.
        EXPECT_FALSE(route.portal.empty());
      }
      if (!route.portal.empty()) {
        EXPECT_TRUE(isWebAddress(route.portal)) << route.portal;
      }
    }
  }
  EXPECT_THROW(vendorAt(0), std::out_of_range);
  EXPECT_THROW(vendorAt(kVendorCount + 1), std::out_of_range);
}

TEST(VendorDirectory, WebAddressesABrowserMayBeHanded) {
  for (const char* address : {"https://www.f-secure.com/sas", "http://service.example.cn/mail.php?a=1&b=2"})
    EXPECT_TRUE(isWebAddress(address)) << address;
  for (const char* address : {"", "www.example.com", "file:///etc/passwd", "javascript:alert(1)",
                              "https://example.com/a b", "https://example.com/\"x", "https://example.com/\x01",
                              "https://ex\xc3\xa4mple.com", "HTTPS://example.com", "ms-settings:windowsupdate"})
    EXPECT_FALSE(isWebAddress(address)) << address;
}

// A box's tooltip says where the mail goes, or why the box is disabled and
// where to go instead.
TEST(VendorBoxTooltip, NamesTheMailboxOrTheWebForm) {
  workflow::VendorBoxState disabled;
  disabled.kind = SubmissionKind::falsePositive;
  disabled.portal = "https://opentip.example";
  const std::string disabledText = wording::describe(disabled);
  EXPECT_NE(disabledText.find("https://opentip.example"), std::string::npos);

  workflow::VendorBoxState weak;
  weak.mailbox = "virus@av.example";
  weak.confidence = Confidence::low;
  workflow::VendorBoxState sound = weak;
  sound.confidence = Confidence::high;
  workflow::VendorBoxState fromSettings = weak;
  fromSettings.mailboxFromSettings = true;
  for (const auto* box : {&weak, &sound, &fromSettings})
    EXPECT_NE(wording::describe(*box).find("virus@av.example"), std::string::npos);
  // A weak lead says so; a mailbox the deployer chose is theirs to vouch for.
  EXPECT_GT(wording::describe(weak).size(), wording::describe(sound).size());
  EXPECT_EQ(wording::describe(fromSettings).find('\n'), std::string::npos);
  EXPECT_NE(disabledText, wording::describe(workflow::VendorBoxState{}));
}

}  // namespace
}  // namespace vusk::vendors
