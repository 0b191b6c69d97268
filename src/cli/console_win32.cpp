#include <windows.h>
#include <shellapi.h>
#include <io.h>

#include <climits>
#include <cstdio>
#include <memory>

#include "cli/console.h"

namespace vusk::cli {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t** memory) const { LocalFree(memory); }
};

std::string utf8Of(const wchar_t* wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
  utf8.pop_back();  // the terminating zero
  return utf8;
}

}  // namespace

std::vector<std::string> programArguments(int, char**) {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreeDeleter> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> arguments;
  if (!wide) return arguments;
  for (int at = 1; at < count; ++at) arguments.push_back(utf8Of(wide.get()[at]));
  return arguments;
}

void prepareConsole() { SetConsoleOutputCP(CP_UTF8); }

bool standardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::string_view userSettingsPlace() { return "%APPDATA%\\vusk\\vusk.conf"; }

}  // namespace vusk::cli
