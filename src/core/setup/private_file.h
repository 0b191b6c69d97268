#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vusk::setup {

// The system's part of writing the settings file, one file per system
// (private_file_posix.cpp, private_file_win32.cpp). Each returns true on
// success, else false with the system's words in `detail`.

// Creates `file`, which must not exist, readable and writable by the
// current user alone from the moment it exists, writes `content` and
// flushes it to the disk.
bool writeNewPrivateFile(const std::filesystem::path& file, std::string_view content, std::string& detail);

// Puts `from` in `to`'s place at once, replacing what was there.
bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string& detail);

}  // namespace vusk::setup
