// Browse: choosing the file and checking its size.
#include <filesystem>
#include <system_error>

#include "workflow/workflow.h"
#include "workflow/workflow_texts.h"

namespace vusk::workflow {

std::int64_t fileSizeOf(const std::string& path) {
  if (path.empty()) return -1;
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // A folder has nothing to attach, so it is not a file that can be chosen;
  // nor is a device or a pipe, whose entries report no size.
  if (error || !std::filesystem::is_regular_file(status)) return -1;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return -1;
  return static_cast<std::int64_t>(size);
}

void Workflow::browseForFile() {
  // Confirmed or cancelled, the dialog's file name is checked as it stands:
  // after Cancel that is the previous choice, or nothing.
  const std::string fileName = window_.runFileDialog();
  window_.setStatusText(std::string(texts::kCheckingFile));
  const std::int64_t size = fileSizeOf(fileName);
  if (size < 0) {
    window_.setStatusText(std::string(texts::kFileCheckFailed));
    return;
  }
  if (size >= kFileSizeLimit) {
    window_.setStatusText(std::string(texts::kFileTooLarge));
    return;
  }
  window_.setStatusText(std::string(texts::kFileAccepted));
  window_.setPathText(fileName);
}

}  // namespace vusk::workflow
