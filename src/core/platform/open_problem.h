#pragma once

#include "platform/checked_file.h"

namespace vusk::platform {

// What a failed look at or open of a file the user named stands for, from
// the system's error (errno; GetLastError()): no such file, no regular file
// (a socket, a device without its driver, a busy named pipe), or unreadable.
// One file per system: open_problem_posix.cpp, open_problem_win32.cpp.
FileProblem problemOfOpenError(unsigned long systemError);

}  // namespace vusk::platform
