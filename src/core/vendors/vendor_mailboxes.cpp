/*
 * Builds, at construction, the mailbox for each vendor row and submission kind by laying a
 * deployer's overrides over the directory's mailboxes, and marks which ones came from the
 * settings. Lookups only read that stored table by row and kind. A row outside 1..16 gets a shared
 * empty string and is never overridden.
 */
#include "vendors/vendor_mailboxes.h"

namespace vusk::vendors {
namespace {

// Sample takes slot 0 and false positive slot 1 of each row's pair of entries.
std::size_t indexOf(SubmissionKind kind) { return kind == SubmissionKind::sample ? 0 : 1; }

}  // namespace

VendorMailboxes::VendorMailboxes() : VendorMailboxes(MailboxOverrides{}) {}

VendorMailboxes::VendorMailboxes(const MailboxOverrides& overrides) {
  for (const VendorRow& vendor : vendorDirectory()) {
    // Directory rows count from 1, so row 1 fills entries_[0]; the override arrays are indexed the
    // same way.
    const auto at = static_cast<std::size_t>(vendor.row - 1);
    const std::string& sample = overrides.sample[at];
    const std::string& falsePositive = overrides.falsePositive[at];
    auto& entries = entries_[at];
    entries[indexOf(SubmissionKind::sample)] =
        sample.empty() ? Entry{std::string(vendor.sample.mailbox)} : Entry{sample, true};
    // A vendor.N line alone names the one mailbox for both kinds, as
    // settings files before the directory meant it.
    const std::string& forFalsePositives = falsePositive.empty() ? sample : falsePositive;
    // Example: vendor.3 set and vendor.3.false_positive empty gives row 3 the vendor.3 address for
    // both kinds, both marked overridden.
    entries[indexOf(SubmissionKind::falsePositive)] = forFalsePositives.empty()
                                                          ? Entry{std::string(vendor.falsePositive.mailbox)}
                                                          : Entry{forFalsePositives, true};
  }
}

const VendorMailboxes::Entry* VendorMailboxes::entryOf(int row, SubmissionKind kind) const {
  if (row < 1 || row > kVendorCount) return nullptr;
  return &entries_[static_cast<std::size_t>(row - 1)][indexOf(kind)];
}

const std::string& VendorMailboxes::mailboxOf(int row, SubmissionKind kind) const {
  // A static, so the reference returned for a bad row stays valid after the call.
  static const std::string none;
  const Entry* entry = entryOf(row, kind);
  return entry ? entry->mailbox : none;
}

bool VendorMailboxes::isOverridden(int row, SubmissionKind kind) const {
  const Entry* entry = entryOf(row, kind);
  return entry && entry->overridden;
}

}  // namespace vusk::vendors
