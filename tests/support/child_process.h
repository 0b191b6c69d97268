#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vusk::test {

// A program running beside the test (a server, say). It is stopped when the
// object goes, and it is sent SIGTERM as well if the thread that started it
// ends first, so a crashed test leaves no server behind.
class ChildProcess {
 public:
  // Starts argv[0] (looked up in PATH when it has no "/") with stdin from
  // /dev/null and stdout and stderr appended to `outputFile`.
  ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& outputFile);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // True until the program has ended.
  bool running();

  // SIGTERM, then up to `grace` for the program to end, then SIGKILL. The
  // wait status (as waitpid gives it); later calls return the same.
  int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  pid_t pid_ = -1;
  std::optional<int> waitStatus_;
};

struct ProgramResult {
  int exitCode = -1;   // 128 + the signal when a signal ended it
  std::string output;  // stdout and stderr together
};

// Runs a program to its end and collects what it printed. argv[0] is looked
// up in PATH when it has no "/".
ProgramResult runProgram(const std::vector<std::string>& argv);

}  // namespace vusk::test
