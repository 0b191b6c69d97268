/*
 * Holds the sixteen vendor rows in a function-local static constexpr array, so every call returns
 * the same storage. Each row ties its number to the layout's check-box name, a GBK caption from
 * the texts header and an ASCII name. Routes, password, size limit, sources and checked date are
 * left empty here.
 */
#include "vendors/vendor_table.h"

#include "vendors/vendor_texts.h"

namespace vusk::vendors {

const std::array<VendorRow, kVendorCount>& vendorTable() {
  // Row n is box n + 1: 选择框1 is the connection indicator, not a vendor.
  static constexpr std::array<VendorRow, kVendorCount> table{{
      {1, "选择框2", texts::kVendorCaption1, "Trend Micro"},
      {2, "选择框3", texts::kVendorCaption2, "Jiangmin"},
      {3, "选择框4", texts::kVendorCaption3, "McAfee"},
      {4, "选择框5", texts::kVendorCaption4, "ESET"},
      {5, "选择框6", texts::kVendorCaption5, "Symantec"},
      {6, "选择框7", texts::kVendorCaption6, "Avast"},
      {7, "选择框8", texts::kVendorCaption7, "Microsoft"},
      {8, "选择框9", texts::kVendorCaption8, "F-Secure"},
      {9, "选择框10", texts::kVendorCaption9, "Filseclab"},
      {10, "选择框11", texts::kVendorCaption10, "Micropoint"},
      {11, "选择框12", texts::kVendorCaption11, "Bitdefender"},
      {12, "选择框13", texts::kVendorCaption12, "Qihoo 360"},
      {13, "选择框14", texts::kVendorCaption13, "Doctor Web"},
      {14, "选择框15", texts::kVendorCaption14, "Kaspersky"},
      {15, "选择框16", texts::kVendorCaption15, "Avira"},
      {16, "选择框17", texts::kVendorCaption16, "AVG"},
  }};
  // Rows are listed in order, so table[n - 1] is row n.
  return table;
}

}  // namespace vusk::vendors
