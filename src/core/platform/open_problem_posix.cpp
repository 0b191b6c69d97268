#include <cerrno>

#include "platform/open_problem.h"

namespace vusk::platform {

FileProblem problemOfOpenError(unsigned long systemError) {
  switch (static_cast<int>(systemError)) {
    case ENOENT:
    case ENOTDIR:
      return FileProblem::missing;
    case ENXIO:  // a socket, or a device without its driver
    case ENODEV:
      return FileProblem::notRegularFile;
    default:
      return FileProblem::unreadable;
  }
}

}  // namespace vusk::platform
