#include "win32/program_settings.h"

#include <string>

#include "platform/native_path.h"
#include "settings/user_settings_file.h"
#include "win32/message_boxes.h"
#include "win32/wide_text.h"
#include "window/window_description.h"

namespace vusk::win32 {

namespace {

std::wstring userSettingsPlace() {
  const auto file = settings::userSettingsFile();
  return file ? file->native() : std::wstring(L"%APPDATA%\\vusk\\vusk.conf");
}

}  // namespace

std::optional<settings::Settings> loadProgramSettings(const std::optional<std::filesystem::path>& configFile,
                                                      const std::filesystem::path& programDir) {
  const std::optional<std::filesystem::path> file = settings::findSettingsFile(configFile, programDir);
  const window::SettingsFaultTexts& fault = window::settingsFaultTexts();
  if (!file) {
    showProgramMessage(fromGb18030(fault.missingBeforePlace) + userSettingsPlace() + fromGb18030(fault.missingAfterPlace));
    return std::nullopt;
  }
  std::string error;
  std::optional<settings::Settings> settings = settings::loadSettingsFile(*file, error);
  // The fault names the file in UTF-8, as the core carries paths.
  if (!settings) showProgramMessage(fromGb18030(fault.unusable) + fromUtf8(error));
  return settings;
}

}  // namespace vusk::win32
