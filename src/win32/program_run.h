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

// The deployer's provider table the command line names: `--providers FILE`
// or `--providers=FILE`, the last one given winning.
std::optional<std::filesystem::path> providersFileOption(const std::vector<std::wstring>& arguments);

// What the command line gives the program.
struct ProgramOptions {
  std::optional<std::filesystem::path> configFile{};
  std::optional<std::filesystem::path> providersFile{};  // rows the account set-up proposes first
};

// The whole program: finds and loads the settings (no file: the account
// set-up; a fault shown in a box, then kSettingsFault), runs the window
// until it closes, and gives the exit code. An account set-up from the
// system menu starts the window again with the settings it wrote. On the
// thread that is to run the window.
int runProgram(const ProgramOptions& options, const std::filesystem::path& programDir);

}  // namespace vusk::win32
