#include "win32/program_run.h"

#include <string_view>

#include "win32/program.h"
#include "setup/provider_table.h"
#include "workflow/account_setup.h"
#include "win32/message_boxes.h"
#include "win32/program_settings.h"
#include "win32/wide_text.h"

namespace vusk::win32 {

namespace {

std::optional<std::filesystem::path> fileOption(const std::vector<std::wstring>& arguments, std::wstring_view kOption) {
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

}  // namespace

std::optional<std::filesystem::path> configFileOption(const std::vector<std::wstring>& arguments) {
  return fileOption(arguments, L"--config");
}

std::optional<std::filesystem::path> providersFileOption(const std::vector<std::wstring>& arguments) {
  return fileOption(arguments, L"--providers");
}

int runProgram(const ProgramOptions& options, const std::filesystem::path& programDir) {
  std::optional<setup::ProviderTable> deployerTable;
  if (options.providersFile) {
    std::string error;
    deployerTable = setup::ProviderTable::load(*options.providersFile, error);
    // The error names the file, in UTF-8 as the core carries paths.
    if (!deployerTable) {
      showProgramMessage(fromUtf8(error));
      return kSettingsFault;
    }
  }
  const setup::ProviderTable* rows = deployerTable ? &*deployerTable : nullptr;
  std::optional<settings::Settings> settings = loadProgramSettings(options.configFile, programDir, rows);
  if (!settings) return kSettingsFault;
  for (;;) {
    Program program(*settings, programDir);
    if (auto setupOptions = workflow::accountSetupOptionsFor(options.configFile, programDir, rows))
      program.offerAccountSetup(std::move(*setupOptions));
    const int exitCode = program.run();
    if (!program.settingsToRestartWith()) return exitCode;
    settings = program.settingsToRestartWith();
  }
}

}  // namespace vusk::win32
