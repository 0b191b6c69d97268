#include "platform/working_directory.h"

#include <system_error>

namespace vusk::platform {

std::optional<std::filesystem::path> enterProgramDirectory(
    const std::filesystem::path& programDir, const std::optional<std::filesystem::path>& startRelativeFile) {
  std::optional<std::filesystem::path> file = startRelativeFile;
  std::error_code error;
  if (file && !file->empty()) {
    // Against the folder the program was started in, while it still is the
    // working directory; a path that cannot be made absolute is kept as given.
    if (auto absolute = std::filesystem::absolute(*file, error); !error) file = std::move(absolute);
  }
  if (!programDir.empty()) std::filesystem::current_path(programDir, error);
  return file;
}

}  // namespace vusk::platform
