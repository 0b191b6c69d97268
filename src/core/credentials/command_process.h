#pragma once

// The pieces of runPasswordCommand: the rule for the output, shared, and
// one run of the command, which each system starts, watches and ends its
// own way (password_command_posix.cpp, password_command_win32.cpp).

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "credentials/password_command.h"

namespace vusk::credentials {

// What the command printed, as far as the secret goes: the bytes up to the
// first line end. Everything after it, and everything once the line has
// outgrown kMaxCommandOutput, is dropped as it comes. Every byte that passed
// through is wiped when the object goes.
class FirstLine {
 public:
  FirstLine();
  ~FirstLine();
  FirstLine(const FirstLine&) = delete;
  FirstLine& operator=(const FirstLine&) = delete;

  // Where a system's read puts the next bytes of output; add(count) takes
  // the first `count` of them.
  std::span<char> room() { return chunk_; }
  void add(std::size_t count);

  // The line's end has come (or the line outgrew the bound): nothing more
  // the command prints can change the secret.
  bool complete() const { return ended_; }

  // The outcome of a command that ended with status 0 after printing what
  // was added: done with the line, or noOutput.
  CommandSecret secret();

 private:
  std::string line_;
  bool ended_ = false;
  bool overlong_ = false;
  std::array<char, 16 * 1024> chunk_{};
};

// One run of the command: started, watched without blocking for longer
// than asked, killed with everything it started. The object's end kills
// what the run left behind (in its process group or job) and reaps it.
class CommandProcess {
 public:
  // Nothing when it could not be started.
  static std::optional<CommandProcess> start(const std::string& command);

  CommandProcess(CommandProcess&& other) noexcept;
  CommandProcess& operator=(CommandProcess&&) = delete;
  ~CommandProcess();

  // Waits at most `wait` for output, the output's end or the command's
  // end, and hands the output that came to `output`.
  void await(std::chrono::milliseconds wait, FirstLine& output);
  // Every writer of the output has closed it.
  bool outputEnded() const;
  // The exit status once the command has ended (POSIX: 128 + the signal's
  // number when one killed it); nothing while it runs. Does not wait.
  std::optional<int> exitStatus();
  // Kills the command and everything it started.
  void kill();

 private:
  struct System;
  explicit CommandProcess(std::unique_ptr<System> system);
  std::unique_ptr<System> system_;
};

}  // namespace vusk::credentials
