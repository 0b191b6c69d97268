#include <cstdlib>

#include "settings/user_settings_file.h"

namespace vusk::settings {

std::optional<std::filesystem::path> userSettingsFile() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is invalid and is ignored, as the XDG rules say.
  if (configHome && *configHome && std::filesystem::path(configHome).is_absolute())
    return std::filesystem::path(configHome) / "vusk" / "vusk.conf";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".config" / "vusk" / "vusk.conf";
  return std::nullopt;
}

}  // namespace vusk::settings
