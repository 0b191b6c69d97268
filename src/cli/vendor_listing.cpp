#include "cli/vendor_listing.h"

#include <algorithm>

namespace vusk::cli {
namespace {

using vendors::SubmissionKind;

std::string_view confidenceWords(vendors::Confidence confidence) {
  switch (confidence) {
    case vendors::Confidence::high:
      return "well supported";
    case vendors::Confidence::medium:
      return "fairly supported";
    case vendors::Confidence::low:
      return "weakly supported";
  }
  return "";
}

std::string rowLabel(const vendors::VendorRow& vendor) {
  std::string label = std::to_string(vendor.row);
  if (label.size() < 2) label.insert(0, " ");
  return label + " " + std::string(vendor.name);
}

// Where a vendor takes `kind`: the mailbox, or the web form when it takes
// the kind by no mail.
std::string placeOf(const vendors::VendorRow& vendor, SubmissionKind kind, const vendors::VendorMailboxes& mailboxes) {
  const vendors::Route& route = vendor.route(kind);
  if (mailboxes.takesMail(vendor.row, kind)) return mailboxes.mailboxOf(vendor.row, kind);
  if (route.portal.empty()) return "not by mail; no web form known";
  return "not by mail; web form " + std::string(route.portal);
}

}  // namespace

std::string_view kindWords(SubmissionKind kind) {
  return kind == SubmissionKind::sample ? "samples" : "false positives";
}

std::string vendorListing(const vendors::VendorMailboxes& mailboxes) {
  std::string text;
  for (const SubmissionKind kind : vendors::kSubmissionKinds) {
    text += kind == SubmissionKind::sample ? "Samples:\n" : "\nFalse positives:\n";
    for (const vendors::VendorRow& vendor : vendors::vendorDirectory()) {
      text += rowLabel(vendor) + ": " + placeOf(vendor, kind, mailboxes) + "\n";
      if (mailboxes.isOverridden(vendor.row, kind)) {
        text += "      set in the settings file\n";
        continue;
      }
      const vendors::Route& route = vendor.route(kind);
      text += "      " + std::string(confidenceWords(route.confidence)) + ": " + std::string(route.evidence) +
              "; checked " + std::string(vendor.checked) + "\n";
    }
  }
  text += "\nWhat the vendors ask for, and where the record comes from:\n";
  for (const vendors::VendorRow& vendor : vendors::vendorDirectory()) {
    text += rowLabel(vendor) + ":";
    if (!vendor.statedPassword.empty()) text += " password " + std::string(vendor.statedPassword) + ";";
    if (!vendor.statedSizeLimit.empty()) text += " limit " + std::string(vendor.statedSizeLimit) + ";";
    text += " sources: " + std::string(vendor.sources) + "\n";
  }
  return text;
}

std::vector<int> rowsTakingMail(SubmissionKind kind, const vendors::VendorMailboxes& mailboxes) {
  std::vector<int> rows;
  for (const vendors::VendorRow& vendor : vendors::vendorDirectory())
    if (mailboxes.takesMail(vendor.row, kind)) rows.push_back(vendor.row);
  return rows;
}

std::string notByMailLines(const std::vector<int>& rows, SubmissionKind kind,
                           const vendors::VendorMailboxes& mailboxes) {
  std::string text;
  std::vector<int> named;
  for (const int row : rows) {
    // A row given twice is named once.
    if (mailboxes.takesMail(row, kind) || std::ranges::find(named, row) != named.end()) continue;
    named.push_back(row);
    const vendors::VendorRow& vendor = vendors::vendorAt(row);
    text += rowLabel(vendor) + " takes " + std::string(kindWords(kind)) + " by no mail";
    const std::string_view portal = vendor.route(kind).portal;
    text += portal.empty() ? std::string("; no web form known\n") : "; submit at " + std::string(portal) + "\n";
  }
  return text;
}

}  // namespace vusk::cli
