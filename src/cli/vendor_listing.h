#pragma once

#include <string>
#include <vector>

#include "vendors/vendor_mailboxes.h"

namespace vusk::cli {

// The vendor directory as --list-vendors prints it, for both kinds: each
// row's mailbox or web form, what the record says and when it was checked,
// with the settings' mailboxes over the directory's.
std::string vendorListing(const vendors::VendorMailboxes& mailboxes);

// The rows of vendors that take `kind` by mail, in table order.
std::vector<int> rowsTakingMail(vendors::SubmissionKind kind, const vendors::VendorMailboxes& mailboxes);

// For each of `rows` whose vendor takes `kind` by no mail, one line that
// names it and its web form; empty when every row takes it by mail.
std::string notByMailLines(const std::vector<int>& rows, vendors::SubmissionKind kind,
                           const vendors::VendorMailboxes& mailboxes);

// "samples" or "false positives".
std::string_view kindWords(vendors::SubmissionKind kind);

}  // namespace vusk::cli
