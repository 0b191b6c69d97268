#include <system_error>

#include "platform/program_directory.h"

namespace vusk::platform {

std::filesystem::path programDirectory() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : executable.parent_path();
}

}  // namespace vusk::platform
