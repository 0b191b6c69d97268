#pragma once

#include <filesystem>
#include <optional>

#include "settings/settings.h"
#include "setup/provider_table.h"

namespace vusk::win32 {

// Finds and reads the settings for this run as vusk-send.exe does
// (`configFile` from --config, else beside the program, else the user's
// %APPDATA%\vusk\vusk.conf). When there is no settings file, the account
// set-up dialog asks for the account (`deployerTable`: the --providers
// rows, may be null) and writes the file; Cancel gives nothing. An
// unusable file is shown in the program's message box, naming the file and
// what is wrong with it, and gives nothing: the program then ends without
// connecting.
std::optional<settings::Settings> loadProgramSettings(const std::optional<std::filesystem::path>& configFile,
                                                      const std::filesystem::path& programDir,
                                                      const setup::ProviderTable* deployerTable = nullptr);

}  // namespace vusk::win32
