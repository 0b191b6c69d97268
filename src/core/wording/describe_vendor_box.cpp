// A vendor box's tooltip in the system's words.
#include "vendors/vendor_texts.h"
#include "wording/describe.h"

namespace vusk::wording {

namespace texts = vendors::texts;

std::string describe(const workflow::VendorBoxState& box) {
  std::string text;
  if (!box.enabled()) {
    text = box.kind == vendors::SubmissionKind::sample ? texts::kNoSampleMail : texts::kNoFalsePositiveMail;
    if (box.offersPortal()) text += "\n" + std::string(texts::kSubmitAtPortal) + std::string(box.portal);
    return text;
  }
  text = std::string(texts::kMailsTo) + box.mailbox;
  if (box.mailboxFromSettings) {
    text += texts::kMailboxFromSettings;
  } else if (box.confidence == vendors::Confidence::low) {
    // The user should know a weak lead before trusting it with a sample.
    text += "\n" + std::string(texts::kWeakLead);
  }
  if (box.offersPortal()) text += "\n" + std::string(texts::kAlsoPortal) + std::string(box.portal);
  return text;
}

}  // namespace vusk::wording
