#include <windows.h>

#include "platform/open_problem.h"

namespace vusk::platform {

FileProblem problemOfOpenError(unsigned long systemError) {
  switch (systemError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return FileProblem::missing;
    case ERROR_PIPE_BUSY:  // a named pipe with no free instance
      return FileProblem::notRegularFile;
    default:
      return FileProblem::unreadable;
  }
}

}  // namespace vusk::platform
