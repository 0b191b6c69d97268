#pragma once

#include <array>
#include <string_view>

#include "workflow/workflow.h"

namespace vusk::workflow {

// One vendor box of the window. The mailbox behind each row is a setting
// (WorkflowSettings::vendorMailboxes[row - 1]).
struct VendorRow {
  int row;                       // 1..16, the order Select all visits
  std::string_view checkBoxName; // the window layout's name of the box (UTF-8)
  std::string_view caption;      // the box's caption (GBK)
};

// The sixteen vendors in table order.
const std::array<VendorRow, kVendorCount>& vendorTable();

}  // namespace vusk::workflow
