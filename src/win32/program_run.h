#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vusk::win32 {

// The process ends with this code when the settings cannot be used.
inline constexpr int kSettingsFault = 2;

// The settings file the command line names: `--config FILE` or
// `--config=FILE` among `arguments` (the program's name left out); the last
// one given wins. Other arguments are left alone.
std::optional<std::filesystem::path> configFileOption(const std::vector<std::wstring>& arguments);

// The whole program: finds and loads the settings (a fault shown in a box,
// then kSettingsFault), runs the window until it closes, and gives the exit
// code. On the thread that is to run the window.
int runProgram(const std::optional<std::filesystem::path>& configFile, const std::filesystem::path& programDir);

}  // namespace vusk::win32
