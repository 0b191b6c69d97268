#pragma once

#include <array>
#include <string_view>

namespace vusk::vendors {

inline constexpr int kVendorCount = 16;

// One vendor box of the window. The mailbox behind each row is a setting
// (the settings' vendorMailboxes[row - 1]).
struct VendorRow {
  int row;                        // 1..16, the order Select all visits
  std::string_view checkBoxName;  // the window layout's name of the box (UTF-8)
  std::string_view caption;       // the box's caption (GBK)
  std::string_view name;          // the vendor's name in ASCII (help texts)
};

// The sixteen vendors in table order: the one list of them that the
// windows, the command line and the settings use.
const std::array<VendorRow, kVendorCount>& vendorTable();

}  // namespace vusk::vendors
