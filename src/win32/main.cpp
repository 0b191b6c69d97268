#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/program_directory.h"
#include "win32/program.h"
#include "win32/program_settings.h"

namespace {

// The process ends with this code when the settings cannot be used.
constexpr int kSettingsFault = 2;

struct LocalFreer {
  void operator()(wchar_t** arguments) const { LocalFree(arguments); }
};

// --config FILE or --config=FILE, from the wide command line, so that a
// Chinese path survives.
std::optional<std::filesystem::path> configFileArgument() {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreer> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!arguments) return std::nullopt;
  constexpr std::wstring_view kOption = L"--config";
  for (int i = 1; i < count; ++i) {
    const std::wstring_view argument = arguments.get()[i];
    if (argument == kOption && i + 1 < count) return std::filesystem::path(arguments.get()[i + 1]);
    if (argument.starts_with(kOption) && argument.size() > kOption.size() && argument[kOption.size()] == L'=')
      return std::filesystem::path(argument.substr(kOption.size() + 1));
  }
  return std::nullopt;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The manifest asks for common controls 6; this loads them.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  const std::filesystem::path programDir = vusk::platform::programDirectory();
  const auto settings = vusk::win32::loadProgramSettings(configFileArgument(), programDir);
  if (!settings) return kSettingsFault;
  vusk::win32::Program program(*settings, programDir);
  return program.run();
}
