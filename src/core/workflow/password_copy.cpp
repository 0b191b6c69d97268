// Copy: the archive password onto the clipboard.
#include "workflow/workflow.h"
#include "workflow/workflow_texts.h"

namespace vusk::workflow {

void Workflow::copyPassword() {
  const bool copied = window_.placeOnClipboard(std::string(texts::kArchivePassword));
  window_.showMessage({copied ? Message::Kind::copySucceeded : Message::Kind::copyFailed});
}

}  // namespace vusk::workflow
