#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/program_directory.h"
#include "win32/program_run.h"

namespace {

struct LocalFreer {
  void operator()(wchar_t** arguments) const { LocalFree(arguments); }
};

// The arguments after the program's name, from the wide command line, so
// that a Chinese path survives.
std::vector<std::wstring> commandLineArguments() {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreer> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::wstring> result;
  for (int i = 1; arguments && i < count; ++i) result.emplace_back(arguments.get()[i]);
  return result;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The manifest asks for common controls 6; this loads them.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  return vusk::win32::runProgram(vusk::win32::configFileOption(commandLineArguments()),
                                 vusk::platform::programDirectory());
}
