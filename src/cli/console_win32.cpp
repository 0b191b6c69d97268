#include <windows.h>
#include <shellapi.h>
#include <io.h>

#include <climits>
#include <cstdio>
#include <memory>

#include "cli/console.h"
#include "text/utf16_win32.h"

namespace vusk::cli {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t** memory) const { LocalFree(memory); }
};

}  // namespace

std::vector<std::string> programArguments(int, char**) {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreeDeleter> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> arguments;
  if (!wide) return arguments;
  for (int at = 1; at < count; ++at) arguments.push_back(text::utf8FromUtf16(wide.get()[at]));
  return arguments;
}

void prepareConsole() { SetConsoleOutputCP(CP_UTF8); }

bool standardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::string_view userSettingsPlace() { return "%APPDATA%\\vusk\\vusk.conf"; }

}  // namespace vusk::cli
