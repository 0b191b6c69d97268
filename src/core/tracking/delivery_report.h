#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vusk::tracking {

// One recipient's part of a delivery status notice (RFC 3464).
struct RecipientStatus {
  std::string originalRecipient;  // Original-Recipient's address; empty when not given
  std::string finalRecipient;     // Final-Recipient's address
  std::string action;             // lower case: failed, delayed, delivered, relayed, expanded
  std::string status;             // "5.1.1"
  std::string diagnostic;         // Diagnostic-Code's text, without its type ("smtp;")
};

// What one message that arrived in the account's mailbox says, read
// without knowing which mail it might be about: the tracker decides that.
struct DeliveryReport {
  enum class Kind {
    deliveryStatus,  // a standard notice with a delivery-status part
    bounceText,      // a bounce in words: from a mailer daemon or postmaster, or titled as one
    other,           // anything else (an answer, perhaps)
  };
  Kind kind = Kind::other;
  // deliveryStatus: the envelope ID and the returned headers' Message-ID
  // (without brackets), and a part per recipient.
  std::string envelopeId;
  std::string returnedMessageId;
  std::vector<RecipientStatus> recipients;
  // The notice's own words, where a bounce in words names the recipients
  // that failed and why: its text parts up to where the returned message
  // is quoted.
  std::string noticeText;
  // All its text, the quoted message included: where the original's
  // Message-ID is looked for.
  std::string wholeText;
  // The sender's address (lower case), the subject (decoded, GB18030), the
  // Message-IDs named by In-Reply-To and References, and whether it says
  // it was sent by a machine.
  std::string fromAddress;
  std::string subject;
  std::vector<std::string> referencedIds;
  bool automatic = false;
};

// Reads a message's bytes (perhaps only its first ones). Never fails:
// what cannot be read is left out.
DeliveryReport readDeliveryReport(std::string_view bytes);

// "<a@b>" lists as in In-Reply-To and References: the IDs without brackets.
std::vector<std::string> messageIdsIn(std::string_view value);

// The address of a From value ("Name <a@b>", "a@b (Name)", "a@b"), in
// lower case; empty when it holds none.
std::string addressIn(std::string_view value);

}  // namespace vusk::tracking
