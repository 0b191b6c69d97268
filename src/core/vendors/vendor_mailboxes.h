#pragma once

#include <array>
#include <string>
#include <string_view>

#include "vendors/vendor_directory.h"

namespace vusk::vendors {

// The mailboxes a deployer's settings name instead of the directory's, by
// row; an empty one is not set.
struct MailboxOverrides {
  std::array<std::string, kVendorCount> sample;         // vendor.N: the sample mailbox, and the
                                                        // false-positive one unless that is set too
  std::array<std::string, kVendorCount> falsePositive;  // vendor.N.false_positive
};

// The mailboxes the program sends to, per row and kind: the directory's,
// with the deployer's over them.
class VendorMailboxes {
 public:
  VendorMailboxes();  // the directory's own
  explicit VendorMailboxes(const MailboxOverrides& overrides);

  // Empty when the vendor takes this kind by no mail. Rows outside 1..16
  // have none.
  const std::string& mailboxOf(int row, SubmissionKind kind) const;
  bool takesMail(int row, SubmissionKind kind) const { return !mailboxOf(row, kind).empty(); }
  // True when the settings, not the directory, gave this row's mailbox.
  bool isOverridden(int row, SubmissionKind kind) const;

 private:
  struct Entry {
    std::string mailbox;
    bool overridden = false;
  };
  const Entry* entryOf(int row, SubmissionKind kind) const;

  std::array<std::array<Entry, kSubmissionKinds.size()>, kVendorCount> entries_;
};

}  // namespace vusk::vendors
