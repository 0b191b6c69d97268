// The vendor boxes and the recipient list they maintain.
#include "workflow/workflow.h"

namespace vusk::workflow {

std::string removeEveryOccurrence(const std::string& list, const std::string& entry) {
  if (list.empty() || entry.empty() || list.size() < entry.size()) return list;
  std::string kept;
  kept.reserve(list.size());
  std::size_t at = 0;
  while (list.size() - at >= entry.size()) {
    if (list.compare(at, entry.size(), entry) == 0) {
      at += entry.size();
      continue;
    }
    // A GBK double-byte character is kept or skipped whole, so a match can
    // never start on its second byte.
    const bool doubleByte = static_cast<unsigned char>(list[at]) >= 0x80 && at + 1 < list.size();
    const std::size_t step = doubleByte ? 2 : 1;
    kept.append(list, at, step);
    at += step;
  }
  kept.append(list, at, std::string::npos);
  return kept;
}

void Workflow::toggleVendor(int row) {
  if (row < 1 || row > kVendorCount) return;
  const std::string entry = settings_.vendorMailboxes[row - 1] + ";";
  const bool ticked = window_.isVendorTicked(row);
  std::lock_guard lock(textsMutex_);
  // A repeated tick appends again: Select all relies on that, and unticking
  // removes every copy at once.
  recipientList_ = ticked ? recipientList_ + entry : removeEveryOccurrence(recipientList_, entry);
}

void Workflow::selectAllVendors() {
  for (int row = 1; row <= kVendorCount; ++row) {
    window_.setVendorTicked(row, true);
    toggleVendor(row);
  }
}

std::string Workflow::recipientList() const {
  std::lock_guard lock(textsMutex_);
  return recipientList_;
}

}  // namespace vusk::workflow
