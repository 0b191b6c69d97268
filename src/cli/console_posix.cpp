#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cli/console.h"

namespace vusk::cli {
namespace {

// The terminal's echo off while it lives, and back as it was after,
// whatever way the read ends.
class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The line end still shows, so that the next output starts a line.
    quiet.c_lflag |= ECHONL;
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

// A byte at a time: nothing past the line is taken from standard input,
// and no buffer of the C library keeps a copy of the secret.
std::optional<std::string> readLine() {
  std::string line;
  // Room enough for any password up front: a string that grows leaves
  // copies of the secret behind in the memory it gave up.
  line.reserve(4096);
  bool any = false;
  for (;;) {
    char byte = 0;
    const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (!line.empty()) line.assign(line.size(), '\0');
      return std::nullopt;
    }
    if (got == 0) break;
    any = true;
    if (byte == '\n') break;
    line.push_back(byte);
    byte = 0;
  }
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

void prepareConsole() {}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

std::optional<std::string> readSecretLine(std::string_view prompt) {
  if (::isatty(STDIN_FILENO) == 0) return readLine();
  std::fwrite(prompt.data(), 1, prompt.size(), stderr);
  std::fflush(stderr);
  const EchoOff quiet;
  return readLine();
}

std::optional<std::string> readAnswerLine(std::string_view prompt) {
  if (::isatty(STDIN_FILENO) != 0) {
    std::fwrite(prompt.data(), 1, prompt.size(), stderr);
    std::fflush(stderr);
  }
  return readLine();
}

std::string_view userSettingsPlace() { return "$XDG_CONFIG_HOME/vusk/vusk.conf"; }

}  // namespace vusk::cli
