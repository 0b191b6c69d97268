#include "win32/program_settings.h"

#include <string>

#include "platform/native_path.h"
#include "settings/user_settings_file.h"
#include "win32/message_boxes.h"
#include "win32/wide_text.h"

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
  if (!file) {
    showProgramMessage(L"找不到设置文件 vusk.conf：请放在程序目录或 " + userSettingsPlace() +
                       L" 中，或用 --config 指定。");
    return std::nullopt;
  }
  std::string error;
  std::optional<settings::Settings> settings = settings::loadSettingsFile(*file, error);
  // The fault names the file in UTF-8, as the core carries paths.
  if (!settings) showProgramMessage(L"设置文件无法使用：\n" + fromUtf8(error));
  return settings;
}

}  // namespace vusk::win32
