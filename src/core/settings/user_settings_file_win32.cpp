#include <windows.h>

#include <string>

#include "settings/user_settings_file.h"

namespace vusk::settings {

// Read wide: a user name in the profile's path may be anything.
std::optional<std::filesystem::path> userSettingsFile() {
  const DWORD size = GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring appData(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(L"APPDATA", appData.data(), size);
  if (length == 0 || length >= size) return std::nullopt;
  appData.resize(length);
  const std::filesystem::path folder(appData);
  // A relative value would depend on the current folder: not a place for the password.
  if (!folder.is_absolute()) return std::nullopt;
  return folder / L"vusk" / L"vusk.conf";
}

}  // namespace vusk::settings
