#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "vendors/vendor_directory.h"
#include "workflow/workflow.h"
#include "workflow_fixture.h"

namespace vusk::workflow {
namespace {

// The recipient list made of these rows' entries, in this order.
std::string entriesOf(const std::vector<int>& rows) {
  std::string list;
  for (const int row : rows) list += vendorMailbox(row) + ";";
  return list;
}

std::vector<int> allRows() {
  std::vector<int> rows;
  for (int row = 1; row <= vendors::kVendorCount; ++row) rows.push_back(row);
  return rows;
}

std::vector<int> joined(std::vector<int> first, const std::vector<int>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

constexpr int kSelectAll = 0;

struct SelectionCase {
  const char* name;
  std::vector<int> actions;  // a row: the user clicks its box; kSelectAll: Select all
  std::vector<int> expectedRows;
};

class VendorSelectionTest : public WorkflowTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(VendorSelectionTest, RecipientListFollowsTheBoxes) {
  for (const int action : GetParam().actions) {
    if (action == kSelectAll)
      workflow->selectAllVendors();
    else
      click(action);
  }
  EXPECT_EQ(workflow->recipientList(), entriesOf(GetParam().expectedRows));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VendorSelectionTest,
    ::testing::Values(SelectionCase{"TickOrderIsKept", {5, 1, 9}, {5, 1, 9}},
                      SelectionCase{"UntickingTheOnlyVendorEmptiesTheList", {4, 4}, {}},
                      SelectionCase{"UntickRemovesOnlyThatVendor", {5, 1, 9, 1}, {5, 9}},
                      SelectionCase{"SelectAllFromNothing", {kSelectAll}, allRows()},
                      SelectionCase{"SelectAllTwice", {kSelectAll, kSelectAll}, joined(allRows(), allRows())},
                      SelectionCase{"SelectAllAfterTwoTicksRepeatsThem", {3, 7, kSelectAll},
                                    joined({3, 7}, allRows())},
                      SelectionCase{"UntickAfterSelectAllRemovesEveryCopy",
                                    {3, 7, kSelectAll, 3},
                                    {7, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkflowTest, SelectAllTicksEveryBox) {
  click(2);
  workflow->selectAllVendors();
  EXPECT_TRUE(window.allVendorsTicked());
}

// Mailboxes of which one holds the other, or ends where another begins,
// are different recipients: unticking one leaves the others in the mail,
// while a row naming the very same mailbox goes with it.
struct UntickCase {
  const char* name;
  std::array<const char*, 3> mailboxes;  // rows 1 to 3
  std::vector<int> clicks;               // a click ticks a box, the next one unticks it
  std::string expected;
};

class Unticking : public testing::TestWithParam<UntickCase> {};

TEST_P(Unticking, RemovesThatMailboxOnly) {
  const UntickCase& c = GetParam();
  test::FakeWindowPort window;
  mail::SmtpConnection connection;
  vendors::MailboxOverrides mailboxes = testMailboxes();
  for (int row = 1; row <= 3; ++row) mailboxes.sample[row - 1] = c.mailboxes[row - 1];
  Workflow workflow(window, connection, {"submit@vusk.test", vendors::VendorMailboxes(mailboxes)});
  for (const int row : c.clicks) {
    window.clickVendorBox(row);
    workflow.toggleVendor(row);
  }
  EXPECT_EQ(workflow.recipientList(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    VendorSelection, Unticking,
    testing::Values(
        UntickCase{"InnerMailboxLeavesTheOuter", {"a@example.com", "ba@example.com", "c@x.test"}, {1, 2, 1},
                   "ba@example.com;"},
        UntickCase{"OuterMailboxLeavesTheInner", {"a@example.com", "ba@example.com", "c@x.test"}, {2, 1, 2},
                   "a@example.com;"},
        UntickCase{"MailboxAcrossAJoin", {"b@x.test", "a@x.testb@x.test", "a@x.test"}, {3, 1, 2, 1},
                   "a@x.test;a@x.testb@x.test;"},
        UntickCase{"OtherLetterCaseStays", {"Samples@av.test", "samples@av.test", "c@x.test"}, {1, 2, 2},
                   "Samples@av.test;"},
        UntickCase{"TheSameMailboxInTwoRowsGoesWithEither", {"s@av.test", "t@av.test", "s@av.test"}, {1, 2, 3, 1},
                   "t@av.test;"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VendorTable, RowsBoxesAndCaptions) {
  const auto& table = vendors::vendorDirectory();
  for (int index = 0; index < vendors::kVendorCount; ++index) {
    EXPECT_EQ(table[index].row, index + 1);
    // 选择框1 is the connection indicator: row n is box n + 1.
    EXPECT_EQ(table[index].checkBoxName, "\xe9\x80\x89\xe6\x8b\xa9\xe6\xa1\x86" + std::to_string(index + 2));
  }
  EXPECT_EQ(table[0].caption, "\xc7\xf7\xca\xc6\xbf\xc6\xbc\xbc");  // 趋势科技
  EXPECT_EQ(table[12].caption, "\xb4\xf3\xd6\xa9\xd6\xeb(dr.web)");  // 大蜘蛛(dr.web)
  EXPECT_EQ(table[15].caption, "AVG");
}

// The directory's own mailboxes, as a settings file without vendor lines
// gives them: some vendors take one kind by no mail.
class DirectoryMailboxesTest : public ::testing::Test {
 protected:
  using Kind = vendors::SubmissionKind;

  void click(int row) {
    window.clickVendorBox(row);
    workflow.toggleVendor(row);
  }
  void chooseKind(Kind kind) {
    window.selectKind(kind == Kind::sample, kind == Kind::falsePositive);
    workflow.kindChanged();
  }
  static bool takesMail(int row, Kind kind) { return vendors::vendorAt(row).route(kind).takesMail(); }
  static std::string entriesOf(const std::vector<int>& rows, Kind kind) {
    std::string list;
    for (const int row : rows) list += std::string(vendors::vendorAt(row).route(kind).mailbox) + ";";
    return list;
  }
  // The rows of vendors that take one kind and not the other.
  static std::vector<int> rowsTakingOnly(Kind kind) {
    const Kind other = kind == Kind::sample ? Kind::falsePositive : Kind::sample;
    std::vector<int> rows;
    for (const auto& vendor : vendors::vendorDirectory())
      if (takesMail(vendor.row, kind) && !takesMail(vendor.row, other)) rows.push_back(vendor.row);
    return rows;
  }
  static int rowTakingBoth() {
    for (const auto& vendor : vendors::vendorDirectory())
      if (takesMail(vendor.row, Kind::sample) && takesMail(vendor.row, Kind::falsePositive)) return vendor.row;
    return 0;
  }

  // Every box drawn for `kind`: enabled exactly when its vendor takes the
  // kind by mail, never ticked while disabled.
  void expectBoxesFor(Kind kind) {
    for (const auto& vendor : vendors::vendorDirectory()) {
      const auto box = window.vendorBox(vendor.row);
      EXPECT_EQ(box.kind, kind);
      EXPECT_EQ(box.enabled(), takesMail(vendor.row, kind)) << vendor.row;
      EXPECT_EQ(box.portal, vendor.route(kind).portal) << vendor.row;
      if (!box.enabled()) {
        EXPECT_FALSE(window.vendorTicked(vendor.row)) << vendor.row;
      }
    }
  }

  test::FakeWindowPort window;
  mail::SmtpConnection connection;
  Workflow workflow{window, connection, {"submit@vusk.test", vendors::VendorMailboxes()}};
};

TEST_F(DirectoryMailboxesTest, TheBoxesFollowTheKind) {
  // The directory must hold what this test needs: vendors that take only
  // one kind by mail, either way, and one that takes both.
  const std::vector<int> samplesOnly = rowsTakingOnly(Kind::sample);
  const std::vector<int> falsePositivesOnly = rowsTakingOnly(Kind::falsePositive);
  const int both = rowTakingBoth();
  ASSERT_GE(samplesOnly.size(), 2u);
  ASSERT_FALSE(falsePositivesOnly.empty());
  ASSERT_NE(both, 0);

  expectBoxesFor(Kind::sample);
  // The user ticks one sample-only vendor, leaves another unticked, and
  // ticks one that takes both kinds.
  click(samplesOnly[0]);
  click(both);
  chooseKind(Kind::falsePositive);
  expectBoxesFor(Kind::falsePositive);
  EXPECT_TRUE(window.vendorTicked(both));
  chooseKind(Kind::sample);
  expectBoxesFor(Kind::sample);
  // Back to samples: the user's ticks, and only those, are back.
  EXPECT_TRUE(window.vendorTicked(samplesOnly[0]));
  EXPECT_FALSE(window.vendorTicked(samplesOnly[1]));
  EXPECT_TRUE(window.vendorTicked(both));
  EXPECT_EQ(workflow.recipientList(), entriesOf({samplesOnly[0], both}, Kind::sample));
}

TEST_F(DirectoryMailboxesTest, RecipientsAreTheMailboxesOfTheKind) {
  const int sampleOnly = rowsTakingOnly(Kind::sample)[0];
  const int both = rowTakingBoth();
  click(sampleOnly);
  click(both);
  chooseKind(Kind::falsePositive);
  EXPECT_EQ(workflow.recipientList(), entriesOf({both}, Kind::falsePositive));
  // The disabled vendor stays chosen for when the kind comes back.
  EXPECT_EQ(workflow.tickedVendorRows(), (std::vector<int>{sampleOnly, both}));
  chooseKind(Kind::sample);
  EXPECT_EQ(workflow.recipientList(), entriesOf({sampleOnly, both}, Kind::sample));
}

TEST_F(DirectoryMailboxesTest, SelectAllTicksOnlyWhatCanBeMailed) {
  chooseKind(Kind::falsePositive);
  workflow.selectAllVendors();
  std::vector<int> mailed;
  for (const auto& vendor : vendors::vendorDirectory()) {
    const bool mailable = takesMail(vendor.row, Kind::falsePositive);
    EXPECT_EQ(window.vendorTicked(vendor.row), mailable) << vendor.row;
    if (mailable) mailed.push_back(vendor.row);
  }
  EXPECT_EQ(workflow.recipientList(), entriesOf(mailed, Kind::falsePositive));
  // Back to samples: vendors Select all could not tick stay unticked.
  chooseKind(Kind::sample);
  for (const int row : rowsTakingOnly(Kind::sample)) EXPECT_FALSE(window.vendorTicked(row)) << row;
}

TEST_F(DirectoryMailboxesTest, ADisabledBoxIsNeverTickedSilently) {
  const int sampleOnly = rowsTakingOnly(Kind::sample)[0];
  chooseKind(Kind::falsePositive);
  // A click that gets through to a disabled box anyway.
  click(sampleOnly);
  EXPECT_FALSE(window.vendorTicked(sampleOnly));
  EXPECT_TRUE(workflow.tickedVendorRows().empty());
  chooseKind(Kind::sample);
  EXPECT_FALSE(window.vendorTicked(sampleOnly));
}

TEST_F(DirectoryMailboxesTest, SendWithOnlyDisabledVendorsTickedAsksForVendors) {
  const int sampleOnly = rowsTakingOnly(Kind::sample)[0];
  click(sampleOnly);
  chooseKind(Kind::falsePositive);
  workflow.sendSubmission();
  ASSERT_EQ(window.shownMessages().size(), 1u);
  EXPECT_EQ(window.shownMessages()[0].kind, Message::Kind::chooseVendors);
}

TEST_F(DirectoryMailboxesTest, ContextMenuOpensTheVendorsWebFormForTheKind) {
  const int falsePositiveByPortal = [] {
    for (const auto& vendor : vendors::vendorDirectory())
      if (!vendor.falsePositive.takesMail() && !vendor.falsePositive.portal.empty()) return vendor.row;
    return 0;
  }();
  ASSERT_NE(falsePositiveByPortal, 0);
  chooseKind(Kind::falsePositive);
  workflow.openVendorPortal(falsePositiveByPortal);
  const std::string portal(vendors::vendorAt(falsePositiveByPortal).falsePositive.portal);
  EXPECT_EQ(window.openedPages(), std::vector<std::string>{portal});
  EXPECT_TRUE(window.shownMessages().empty());

  // No browser: the user is given the address to open by hand.
  window.setBrowserRefuses(true);
  workflow.openVendorPortal(falsePositiveByPortal);
  ASSERT_EQ(window.shownMessages().size(), 1u);
  EXPECT_EQ(window.shownMessages()[0].kind, Message::Kind::webPageNotOpened);
  EXPECT_NE(window.messages()[0].find(portal), std::string::npos);
}

TEST_F(DirectoryMailboxesTest, NoWebFormNothingOpens) {
  for (const auto& vendor : vendors::vendorDirectory())
    if (vendor.sample.portal.empty()) workflow.openVendorPortal(vendor.row);
  workflow.openVendorPortal(0);
  workflow.openVendorPortal(vendors::kVendorCount + 1);
  EXPECT_TRUE(window.openedPages().empty());
  EXPECT_TRUE(window.shownMessages().empty());
}

}  // namespace
}  // namespace vusk::workflow
