// The vendor boxes and the recipients they choose.
#include <algorithm>

#include "workflow/workflow.h"

namespace vusk::workflow {

void Workflow::toggleVendor(int row) {
  if (row < 1 || row > vendors::kVendorCount) return;
  const bool ticked = window_.isVendorTicked(row);
  std::lock_guard lock(choicesMutex_);
  if (ticked) {
    // A repeated tick adds the row again: Select all relies on that.
    tickedRows_.push_back(row);
    return;
  }
  // Unticking takes the vendor's mailbox out of the mail entirely: every
  // copy of the row, and any other row that names the very same mailbox.
  const std::string& mailbox = settings_.vendorMailboxes[row - 1];
  std::erase_if(tickedRows_, [&](int ticked) { return settings_.vendorMailboxes[ticked - 1] == mailbox; });
}

void Workflow::selectAllVendors() {
  for (const vendors::VendorRow& vendor : vendors::vendorTable()) {
    window_.setVendorTicked(vendor.row, true);
    toggleVendor(vendor.row);
  }
}

std::vector<int> Workflow::tickedVendorRows() const {
  std::lock_guard lock(choicesMutex_);
  return tickedRows_;
}

std::string Workflow::recipientList() const {
  std::lock_guard lock(choicesMutex_);
  return recipientListOf(tickedRows_, settings_);
}

}  // namespace vusk::workflow
