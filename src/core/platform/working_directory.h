#pragma once

#include <filesystem>
#include <optional>

namespace vusk::platform {

// A window program works in its own folder, as a desktop program started
// from a shortcut does: its open-file dialog first opens there, whatever
// folder it was launched from. This makes `programDir` the working
// directory. `startRelativeFile` (the settings file named on the command
// line) may be relative to the folder the program was started in: it is
// made absolute before the change and given back, so that it still names
// the file the user meant. An empty `programDir`, or one that cannot be
// entered, leaves the working directory as it was.
std::optional<std::filesystem::path> enterProgramDirectory(
    const std::filesystem::path& programDir, const std::optional<std::filesystem::path>& startRelativeFile);

}  // namespace vusk::platform
