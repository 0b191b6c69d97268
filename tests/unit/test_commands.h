#pragma once

// Commands for the password command's tests, written as this system's
// runner takes them: POSIX shell lines (test_commands_posix.cpp), or on
// Windows command lines for a small program of the tests' own,
// command_fixture.exe (test_commands_win32.cpp).

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "credentials/password_command.h"
#include "support/temp_folder.h"

namespace vusk::credentials::test {

// Prints exactly `bytes`, then ends with status 0.
std::string printing(std::string_view bytes);
// Prints `before`, then `count` bytes 'x', then `after`.
std::string printingAround(std::string_view before, std::size_t count, std::string_view after);
// Prints "partial\n", then ends with `status`.
std::string endingWith(int status);
// Sleeps for 30 seconds.
std::string sleeping();
// Reads its standard input to the end, then prints "end of input\n".
std::string readingInput();

// A program that does not exist, and how its run ends on this system.
std::string missingProgram();
CommandSecret missingProgramEnd();

// Starts a process that sleeps for 30 seconds and writes its process id
// into `pidFile`, then sleeps itself. Empty when this system's tests do
// not follow what a command started.
std::string leavingSleeperBehind(const std::filesystem::path& pidFile);
// The process id `pidFile` holds, once it holds one.
inline std::optional<long> processIdIn(const std::filesystem::path& pidFile) {
  std::ifstream file(pidFile);
  long id = 0;
  if (file >> id && id > 0) return id;
  return std::nullopt;
}
// Whether the process is still there (a zombie is not).
bool processRunning(long processId);

// A descriptor or handle of the test's own, open on a file of its own
// folder and inheritable, closed with the object; and a command that prints
// "open\n" when it has the same one (the same number, open on the same
// file), else "closed\n".
class InheritableHandle {
 public:
  InheritableHandle();
  ~InheritableHandle();
  InheritableHandle(const InheritableHandle&) = delete;
  InheritableHandle& operator=(const InheritableHandle&) = delete;

  std::string commandReportingIt() const;

 private:
  vusk::test::TempFolder folder_;
  std::filesystem::path file_;
  long long value_ = -1;
};

// While it lives, the test's own standard input is a pipe that stays open
// and never gives anything: a command that read the program's would wait.
class InputThatNeverEnds {
 public:
  InputThatNeverEnds();
  ~InputThatNeverEnds();
  InputThatNeverEnds(const InputThatNeverEnds&) = delete;
  InputThatNeverEnds& operator=(const InputThatNeverEnds&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace vusk::credentials::test
