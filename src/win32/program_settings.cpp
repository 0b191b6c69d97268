#include "win32/program_settings.h"

#include <string>

#include "platform/native_path.h"
#include "settings/user_settings_file.h"
#include "setup/provider_table.h"
#include "workflow/account_setup.h"
#include "win32/message_boxes.h"
#include "win32/setup_dialog.h"
#include "win32/wide_text.h"
#include "window/window_description.h"

namespace vusk::win32 {

namespace {

std::wstring userSettingsPlace() {
  const auto file = settings::userSettingsFile();
  return file ? file->native() : std::wstring(L"%APPDATA%\\vusk\\vusk.conf");
}

// The first run: the set-up dialog asks for the account and writes the
// settings where the program looks for them.
std::optional<settings::Settings> setUpAccount(const std::optional<std::filesystem::path>& configFile,
                                               const std::filesystem::path& programDir,
                                               const setup::ProviderTable* deployerTable) {
  std::optional<workflow::AccountSetupOptions> options =
      workflow::accountSetupOptionsFor(configFile, programDir, deployerTable);
  if (!options) {
    // Not even the user's own file can be named (no %APPDATA%).
    const window::SettingsFaultTexts& fault = window::settingsFaultTexts();
    showProgramMessage(fromGb18030(fault.missingBeforePlace) + userSettingsPlace() + fromGb18030(fault.missingAfterPlace));
    return std::nullopt;
  }
  SetupDialog dialog(std::move(*options), nullptr, nullptr);
  return dialog.run();
}

}  // namespace

std::optional<settings::Settings> loadProgramSettings(const std::optional<std::filesystem::path>& configFile,
                                                      const std::filesystem::path& programDir,
                                                      const setup::ProviderTable* deployerTable) {
  const std::optional<std::filesystem::path> file = settings::findSettingsFile(configFile, programDir);
  const window::SettingsFaultTexts& fault = window::settingsFaultTexts();
  // An explicit file that is not there yet is the first run as well, and
  // so is one that names no account yet (the deployer's OAuth 2.0 client
  // alone).
  std::error_code notChecked;
  if (!file || (configFile && !std::filesystem::exists(*file, notChecked) && !notChecked) ||
      settings::awaitsAccount(*file))
    return setUpAccount(configFile, programDir, deployerTable);
  std::string error;
  std::optional<settings::Settings> settings = settings::loadSettingsFile(*file, error);
  // The fault names the file in UTF-8, as the core carries paths.
  if (!settings) showProgramMessage(fromGb18030(fault.unusable) + fromUtf8(error));
  return settings;
}

}  // namespace vusk::win32
