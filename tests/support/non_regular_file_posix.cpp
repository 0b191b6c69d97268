/*
 * Makes a FIFO named pipe.zip in `folder`, readable and writable by the owner only, and throws
 * std::runtime_error when mkfifo fails.
 */
#include <sys/stat.h>

#include <stdexcept>

#include "support/non_regular_file.h"

namespace vusk::test {

std::filesystem::path makeNonRegularFile(const std::filesystem::path& folder) {
  const auto path = folder / "pipe.zip";
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  return path;
}

}  // namespace vusk::test
