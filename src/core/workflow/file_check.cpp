// Browse: choosing the file and checking its size.
#include <filesystem>
#include <system_error>

#include "platform/native_path.h"
#include "workflow/workflow.h"

namespace vusk::workflow {

std::int64_t fileSizeOf(const std::string& path) {
  if (path.empty()) return -1;
  std::error_code error;
  const std::filesystem::path file = platform::pathFromUtf8(path);
  const auto status = std::filesystem::status(file, error);
  // A folder has nothing to attach, so it is not a file that can be chosen;
  // nor is a device or a pipe, whose entries report no size.
  if (error || !std::filesystem::is_regular_file(status)) return -1;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return -1;
  return static_cast<std::int64_t>(size);
}

BrowseOutcome Workflow::browseForFile() {
  // Confirmed or cancelled, the dialog's file name is checked as it stands:
  // after Cancel that is the previous choice, or nothing.
  const std::string fileName = window_.runFileDialog();
  window_.showStatus(Status::checkingFile);
  const std::int64_t size = fileSizeOf(fileName);
  if (size < 0) {
    window_.showStatus(Status::fileCheckFailed);
    return BrowseOutcome::notAFile;
  }
  if (size >= kFileSizeLimit) {
    window_.showStatus(Status::fileTooLarge);
    return BrowseOutcome::tooLarge;
  }
  window_.showStatus(Status::fileAccepted);
  window_.setPathText(fileName);
  return BrowseOutcome::accepted;
}

}  // namespace vusk::workflow
