#include "win32/program_run.h"

#include <string_view>

#include "win32/program.h"
#include "win32/program_settings.h"

namespace vusk::win32 {

std::optional<std::filesystem::path> configFileOption(const std::vector<std::wstring>& arguments) {
  constexpr std::wstring_view kOption = L"--config";
  std::optional<std::filesystem::path> file;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring_view argument = arguments[i];
    if (argument == kOption && i + 1 < arguments.size()) {
      file = arguments[++i];
    } else if (argument.starts_with(kOption) && argument.size() > kOption.size() && argument[kOption.size()] == L'=') {
      file = std::filesystem::path(argument.substr(kOption.size() + 1));
    }
  }
  return file;
}

int runProgram(const std::optional<std::filesystem::path>& configFile, const std::filesystem::path& programDir) {
  const auto settings = loadProgramSettings(configFile, programDir);
  if (!settings) return kSettingsFault;
  Program program(*settings, programDir);
  return program.run();
}

}  // namespace vusk::win32
