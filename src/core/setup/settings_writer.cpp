#include "setup/settings_writer.h"

#include "settings/settings.h"
#include "settings/user_settings_file.h"

namespace vusk::setup {

std::string settingsTextWith(std::string_view existing, const AccountSettings&) { return std::string(existing); }

WriteOutcome writeSettingsFile(const std::filesystem::path&, const AccountSettings&) {
  return {WriteOutcome::Kind::notCreated, "not built yet"};
}

std::optional<std::filesystem::path> setupTargetFile(const std::optional<std::filesystem::path>& explicitFile,
                                                     const std::filesystem::path& executableDir) {
  if (explicitFile) return explicitFile;
  if (auto found = settings::findSettingsFile(std::nullopt, executableDir)) return found;
  return settings::userSettingsFile();
}

}  // namespace vusk::setup
