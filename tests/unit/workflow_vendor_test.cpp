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

}  // namespace
}  // namespace vusk::workflow
