#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workflow/vendor_table.h"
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
  for (int row = 1; row <= kVendorCount; ++row) rows.push_back(row);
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

TEST(VendorSelection, AddressDifferingOnlyInCaseIsNotRemoved) {
  test::FakeWindowPort window;
  mail::SmtpConnection connection;
  WorkflowSettings settings = testWorkflowSettings();
  settings.vendorMailboxes[0] = "Samples@av.test";
  settings.vendorMailboxes[1] = "samples@av.test";
  Workflow workflow(window, connection, settings);
  for (const int row : {1, 2, 2}) {
    window.clickVendorBox(row);
    workflow.toggleVendor(row);
  }
  EXPECT_EQ(workflow.recipientList(), "Samples@av.test;");
}

TEST(RemoveEveryOccurrence, Cases) {
  struct Case {
    const char* name;
    std::string list;
    std::string entry;
    std::string expected;
  };
  const Case cases[] = {
      {"every occurrence goes", "a@x;b@x;a@x;a@x;", "a@x;", "b@x;"},
      {"absent entry changes nothing", "a@x;b@x;", "c@x;", "a@x;b@x;"},
      {"empty list", "", "a@x;", ""},
      {"empty entry", "a@x;", "", "a@x;"},
      {"list shorter than the entry", "a;", "a@x;", "a;"},
      {"other letter case is another entry", "A@x;a@x;", "a@x;", "A@x;"},
      {"bytes around a removed entry join", "xa@x;y", "a@x;", "xy"},
      // "\xd6" opens a GBK character whose second byte is "a": the entry
      // "a@x;" must not be found starting on that second byte.
      {"a character is never split", "\xd6" "a@x;b@x;", "a@x;", "\xd6" "a@x;b@x;"},
      {"after a character the scan goes on", "\xd6\xd0" "a@x;", "a@x;", "\xd6\xd0"},
      {"entry holding a character", "\xd6\xd0;a;\xd6\xd0;", "\xd6\xd0;", "a;"},
      {"lone high byte at the end is kept", "a@x;\xd6", "a@x;", "\xd6"},
  };
  for (const auto& c : cases) EXPECT_EQ(removeEveryOccurrence(c.list, c.entry), c.expected) << c.name;
}

TEST(VendorTable, RowsBoxesAndCaptions) {
  const auto& table = vendorTable();
  for (int index = 0; index < kVendorCount; ++index) {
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
