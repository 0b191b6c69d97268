// vusk-send's exit status for each way a submission can end.
#include "cli/exit_status.h"

#include <gtest/gtest.h>

namespace vusk::cli {
namespace {

using workflow::Message;
using workflow::SendOutcome;
using Kind = mail::SmtpOutcome::Kind;

// Builds a sendResult message. The transport outcome defaults to done, so the kinds that are not
// about transport carry a neutral one.
Message sendResult(SendOutcome::Kind kind, Kind transport = Kind::done) {
  return {Message::Kind::sendResult, {kind, mail::SmtpOutcome::of(transport)}};
}

// Every transport failure gives kFailed whatever the server did, and so does a failed log-in.
// Problems with the file or with what was asked for, found before or during the send, give
// kBadInput.
TEST(ExitStatus, FollowsTheOutcomesKind) {
  struct Case {
    const char* name;
    Message message;
    ExitStatus expected;
  };
  const Case cases[] = {
      {"sent", sendResult(SendOutcome::Kind::sent), kSent},
      {"refused by the server", sendResult(SendOutcome::Kind::transportFailed, Kind::serverRefused), kFailed},
      {"no reply", sendResult(SendOutcome::Kind::transportFailed, Kind::replyTimedOut), kFailed},
      {"connection lost", sendResult(SendOutcome::Kind::transportFailed, Kind::networkError), kFailed},
      {"session could not be reopened", sendResult(SendOutcome::Kind::transportFailed, Kind::loginRefused), kFailed},
      {"a recipient the transport refuses", sendResult(SendOutcome::Kind::transportFailed, Kind::badRecipientAddress),
       kFailed},
      {"file grew too large", sendResult(SendOutcome::Kind::fileTooLarge), kBadInput},
      {"file unreadable", sendResult(SendOutcome::Kind::fileUnreadable), kBadInput},
      {"file changed while read", sendResult(SendOutcome::Kind::fileChanged), kBadInput},
      {"log-in failed", {Message::Kind::connectFailed}, kFailed},
      {"no vendor", {Message::Kind::chooseVendors}, kBadInput},
      {"file gone before the send", {Message::Kind::fileMissing}, kBadInput},
      {"reply address refused before the log-in", {Message::Kind::replyAddressIsList}, kBadInput},
  };
  // The case's name is printed with a failure, since several cases share an expected status.
  for (const auto& c : cases) EXPECT_EQ(exitStatusOf(c.message), c.expected) << c.name;
}

}  // namespace
}  // namespace vusk::cli
