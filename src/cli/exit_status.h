#pragma once

#include "mail/smtp_outcome.h"
#include "workflow/report.h"

namespace vusk::cli {

// vusk-send's exit statuses.
enum ExitStatus : int {
  kSent = 0,
  kFailed = 1,    // the log-in or the send failed
  kBadInput = 2,  // bad arguments, settings or file
  kSentButBounced = 3,  // sent, and at least one vendor's copy came back
};

// The status for the message that ended a submission: the send's result,
// or the check that stopped it before it began.
ExitStatus exitStatusOf(const workflow::Message& message);

}  // namespace vusk::cli
