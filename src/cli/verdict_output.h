#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mail/imap/mailbox_watch.h"
#include "tracking/delivery_tracker.h"
#include "workflow/report.h"

namespace vusk::cli {

// One vendor's verdict as a line of the terminal (UTF-8): its row, name
// and mailbox, and the verdict in the program's words.
std::string verdictLine(const tracking::VendorVerdict& verdict, int watchedMinutes);

// The verdict's name in --json: waiting, no_news, delayed, relayed,
// delivered, bounced, answered.
std::string_view verdictName(tracking::Verdict verdict);

// The submission's result as one JSON document (UTF-8, ending in a line
// end): whether it was sent, its Message-ID and the server's answer, or
// why it was not; how the watch ended when there was one; and each
// vendor's address, verdict, status, detail and time.
std::string jsonDocument(const workflow::Message& ending, const std::vector<tracking::VendorVerdict>& verdicts,
                         const std::optional<mail::imap::WatchOutcome>& watch);

}  // namespace vusk::cli
