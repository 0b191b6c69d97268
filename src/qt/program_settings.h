#pragma once

#include <QString>

#include <optional>

#include "settings/settings.h"

namespace vusk::shell {

// Finds and reads the settings for this run (`configFile` from --config,
// else beside the program, else the user's configuration folder). A fault
// is shown in the program's message box, naming the file and what is wrong
// with it, and gives nothing: the program then ends without connecting.
std::optional<settings::Settings> loadProgramSettings(const std::optional<QString>& configFile, const QString& programDir);

}  // namespace vusk::shell
