#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vusk::settings {

// Whether people other than the settings file's owner may get at it, as the
// file is now. Each system has its own rule (file_exposure_posix.cpp,
// file_exposure_win32.cpp); the texts name the file as `name`.
struct FileExposure {
  std::optional<std::string> unreadable;  // its permissions could not be read: why
  std::optional<std::string> exposed;     // who else may get at it, and how to stop that; nothing when no one
};

FileExposure exposureOf(const std::filesystem::path& file, const std::string& name);

}  // namespace vusk::settings
