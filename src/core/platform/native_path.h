#pragma once

#include <filesystem>
#include <string>

namespace vusk::platform {

// The core carries file paths as UTF-8 strings (the window, the command
// line, the settings file and the mail all speak UTF-8); these turn them into
// the system's own paths and back. On POSIX a path is its bytes, passed on
// as they are, so a name that is not UTF-8 still opens. On Windows paths are
// UTF-16: a narrow path there would be read in the ANSI code page, which
// cannot hold most names (a Chinese name under code page 1252).
std::filesystem::path pathFromUtf8(const std::string& utf8);
std::string utf8Of(const std::filesystem::path& path);

}  // namespace vusk::platform
