#pragma once

#include <filesystem>
#include <optional>

#include "settings/settings.h"

namespace vusk::win32 {

// Finds and reads the settings for this run as vusk-send.exe does
// (`configFile` from --config, else beside the program, else the user's
// %APPDATA%\vusk\vusk.conf). A fault is shown in the program's message
// box, naming the file and what is wrong with it, and gives nothing: the
// program then ends without connecting.
std::optional<settings::Settings> loadProgramSettings(const std::optional<std::filesystem::path>& configFile,
                                                      const std::filesystem::path& programDir);

}  // namespace vusk::win32
