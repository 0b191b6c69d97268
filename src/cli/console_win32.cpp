#include <windows.h>
#include <shellapi.h>
#include <io.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <optional>

#include "cli/console.h"
#include "text/utf16_win32.h"

namespace vusk::cli {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t** memory) const { LocalFree(memory); }
};

// The console's echo off while it lives, and its mode back after.
class EchoOff {
 public:
  explicit EchoOff(HANDLE input) : input_(input) {
    if (!GetConsoleMode(input_, &saved_)) return;
    active_ = SetConsoleMode(input_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
  }
  ~EchoOff() {
    if (active_) SetConsoleMode(input_, saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  HANDLE input_;
  DWORD saved_ = 0;
  bool active_ = false;
};

// A line typed at the console, read as UTF-16 (the console's own text) and
// given back as UTF-8.
std::optional<std::string> readConsoleLine(HANDLE input) {
  std::wstring line;
  // Room enough for any password up front: a string that grows leaves
  // copies of the secret behind in the memory it gave up.
  line.reserve(4096);
  bool any = false;
  for (;;) {
    wchar_t unit = 0;
    DWORD got = 0;
    if (!ReadConsoleW(input, &unit, 1, &got, nullptr)) {
      SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
      return std::nullopt;
    }
    if (got == 0) break;
    any = true;
    if (unit == L'\n') break;
    if (unit != L'\r') line.push_back(unit);
  }
  if (!any) return std::nullopt;
  std::string utf8 = text::utf8FromUtf16(line);
  SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
  return utf8;
}

// The first line of standard input when it is a pipe or a file: its bytes
// as they are (UTF-8), a byte at a time so that nothing past it is taken.
std::optional<std::string> readInputLine(HANDLE input) {
  std::string line;
  line.reserve(4096);
  bool any = false;
  for (;;) {
    char byte = 0;
    DWORD got = 0;
    if (!ReadFile(input, &byte, 1, &got, nullptr)) {
      // A pipe whose writer has gone has ended.
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      SecureZeroMemory(line.data(), line.size());
      return std::nullopt;
    }
    if (got == 0) break;
    any = true;
    if (byte == '\n') break;
    line.push_back(byte);
  }
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::optional<std::string> readSecretLine(std::string_view prompt) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || input == nullptr) return std::nullopt;
  if (!GetConsoleMode(input, &mode)) return readInputLine(input);
  std::fwrite(prompt.data(), 1, prompt.size(), stderr);
  std::fflush(stderr);
  std::optional<std::string> line;
  {
    const EchoOff quiet(input);
    line = readConsoleLine(input);
  }
  // The Enter key was not echoed: the next output starts a line of its own.
  std::fputs("\n", stderr);
  return line;
}

std::optional<std::string> readAnswerLine(std::string_view prompt) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || input == nullptr) return std::nullopt;
  if (!GetConsoleMode(input, &mode)) return readInputLine(input);
  std::fwrite(prompt.data(), 1, prompt.size(), stderr);
  std::fflush(stderr);
  return readConsoleLine(input);
}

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
