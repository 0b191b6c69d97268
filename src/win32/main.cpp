#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/program_directory.h"
#include "platform/working_directory.h"
#include "win32/program_run.h"

namespace {

// COM on the window's thread for the program's run: ShellExecute, which
// opens a vendor's web form, may hand the address to a shell extension.
class ComApartment {
 public:
  ComApartment() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComApartment() {
    if (initialised_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialised_;
};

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
  const ComApartment com;
  // The program works in its own folder (the open-file dialog opens
  // there); a settings file named relative to the folder it was started in
  // keeps naming that file.
  const std::filesystem::path programDir = vusk::platform::programDirectory();
  const std::vector<std::wstring> arguments = commandLineArguments();
  vusk::win32::ProgramOptions options;
  // Named relative to the folder the program was started in: made absolute
  // before the program enters its own.
  if (auto providers = vusk::win32::providersFileOption(arguments)) {
    std::error_code unresolved;
    const std::filesystem::path absolute = std::filesystem::absolute(*providers, unresolved);
    options.providersFile = unresolved ? *providers : absolute;
  }
  options.configFile = vusk::platform::enterProgramDirectory(programDir, vusk::win32::configFileOption(arguments));
  return vusk::win32::runProgram(options, programDir);
}
