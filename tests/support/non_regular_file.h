#pragma once

#include <filesystem>

namespace vusk::test {

// A path in `folder` that names something other than a regular file, which
// a file reader must refuse: a FIFO on POSIX (a plain open would wait for a
// writer); on Windows, where a named pipe lives only as long as its server,
// the NUL device.
std::filesystem::path makeNonRegularFile(const std::filesystem::path& folder);

}  // namespace vusk::test
