#pragma once

#include <filesystem>
#include <optional>

namespace vusk::settings {

// Where the user's own settings file is by this system's custom (whether or
// not it exists): $XDG_CONFIG_HOME/vusk/vusk.conf (~/.config when unset) on
// POSIX, %APPDATA%\vusk\vusk.conf on Windows. Nothing when the variables
// that say where do not.
std::optional<std::filesystem::path> userSettingsFile();

}  // namespace vusk::settings
