// The vendor boxes, the recipients they choose, and the kind that decides
// which vendors can be chosen.
#include <algorithm>

#include "workflow/workflow.h"

namespace vusk::workflow {

void Workflow::toggleVendor(int row) {
  if (row < 1 || row > vendors::kVendorCount) return;
  const bool ticked = window_.isVendorTicked(row);
  std::unique_lock lock(choicesMutex_);
  const Submission::Kind kind = shownKind_;
  const std::string& mailbox = settings_.mailboxes.mailboxOf(row, kind);
  if (ticked && mailbox.empty()) {
    // A box the kind disabled cannot be ticked; should a click get through
    // anyway, the box says what the mail will do.
    lock.unlock();
    window_.setVendorTicked(row, false);
    return;
  }
  if (ticked) {
    // A repeated tick adds the row again: Select all relies on that.
    tickedRows_.push_back(row);
    return;
  }
  // Unticking takes the vendor's mailbox out of the mail entirely: every
  // copy of the row, and any other row that names the very same mailbox.
  std::erase_if(tickedRows_, [&](int other) {
    return other == row || settings_.mailboxes.mailboxOf(other, kind) == mailbox;
  });
}

void Workflow::selectAllVendors() {
  const Submission::Kind kind = shownKind();
  for (const vendors::VendorRow& vendor : vendors::vendorDirectory()) {
    // Only what can be mailed: a disabled box stays as the user left it.
    if (!settings_.mailboxes.takesMail(vendor.row, kind)) continue;
    window_.setVendorTicked(vendor.row, true);
    toggleVendor(vendor.row);
  }
}

void Workflow::kindChanged() {
  Submission::Kind kind;
  if (window_.isSampleSelected())
    kind = Submission::Kind::sample;
  else if (window_.isFalsePositiveSelected())
    kind = Submission::Kind::falsePositive;
  else
    return;
  if (kind == shownKind()) return;
  showVendorBoxes(kind);
}

void Workflow::showVendorBoxes(Submission::Kind kind) {
  std::vector<int> ticked;
  {
    std::lock_guard lock(choicesMutex_);
    shownKind_ = kind;
    ticked = tickedRows_;
  }
  // The user's ticks are kept whole, those of disabled boxes included:
  // they come back when the kind does, and never otherwise.
  for (const vendors::VendorRow& vendor : vendors::vendorDirectory()) {
    VendorBoxState state;
    state.row = vendor.row;
    state.kind = kind;
    state.mailbox = settings_.mailboxes.mailboxOf(vendor.row, kind);
    state.mailboxFromSettings = settings_.mailboxes.isOverridden(vendor.row, kind);
    state.portal = vendor.route(kind).portal;
    state.confidence = vendor.route(kind).confidence;
    window_.setVendorTicked(vendor.row, state.enabled() && std::ranges::find(ticked, vendor.row) != ticked.end());
    window_.showVendorBox(state);
  }
}

Submission::Kind Workflow::shownKind() const {
  std::lock_guard lock(choicesMutex_);
  return shownKind_;
}

void Workflow::openVendorPortal(int row) {
  if (row < 1 || row > vendors::kVendorCount) return;
  const std::string_view portal = vendors::vendorAt(row).route(shownKind()).portal;
  if (!vendors::isWebAddress(portal)) return;
  const std::string address(portal);
  if (!window_.openWebPage(address)) window_.showMessage({Message::Kind::webPageNotOpened, {}, address});
}

std::vector<int> Workflow::tickedVendorRows() const {
  std::lock_guard lock(choicesMutex_);
  return tickedRows_;
}

std::string Workflow::recipientList() const {
  std::lock_guard lock(choicesMutex_);
  return recipientListOf(tickedRows_, shownKind_, settings_.mailboxes);
}

}  // namespace vusk::workflow
