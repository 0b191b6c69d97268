#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace vusk::credentials {

// How running the password command ended.
struct CommandSecret {
  enum class Kind {
    done,        // exit status 0 and a non-empty first line
    notStarted,  // the command could not be started (no shell; no such program on Windows)
    failed,      // it ended with a non-zero status, or was killed by a signal
    noOutput,    // it succeeded but printed no line, an empty first line, or a first line over 64 KiB
    timedOut,    // it did not end within the limit: it was killed with everything it started
    stopped,     // the caller's stop flag was raised while it ran: killed the same way
  };
  Kind kind = Kind::done;
  int exitStatus = 0;  // failed: the exit status (POSIX: 128 + the signal's number when killed by one)
  std::string secret;  // done: the first line without its line end (LF or CR LF), nothing else

  CommandSecret() = default;
  explicit CommandSecret(Kind kind, int exitStatus = 0) : kind(kind), exitStatus(exitStatus) {}
  CommandSecret(const CommandSecret& other) = default;
  CommandSecret(CommandSecret&& other) noexcept;
  CommandSecret& operator=(const CommandSecret& other);
  CommandSecret& operator=(CommandSecret&& other) noexcept;
  // Every copy wipes its own secret when it goes.
  ~CommandSecret();
};

// The most of the command's output that is kept: its first line must end
// within it. Whatever it prints beyond is read and dropped, so that it never
// waits on a full pipe.
inline constexpr std::size_t kMaxCommandOutput = 64 * 1024;

// Runs `command` and takes the first line of its standard output as the
// account's secret (a password, or an access token a token tool prints).
//
// POSIX: `/bin/sh -c command`. Windows: the command line as given, through
// CreateProcessW with no shell. Standard input is the null device (a
// command that would read it gets end of file at once), standard error is
// ours (a token tool's own message reaches the user's terminal), standard
// output a pipe. No other descriptor or handle of the program reaches the
// command. A command holding a NUL byte, or (Windows) bytes that are not
// UTF-8, is not started: the system would run another command than the one
// written.
//
// Waits at most `limit`; `stop` (may be null) is looked at at least every
// 100 ms and ends the wait early. A command still running then is killed
// with everything it started (POSIX: its own process group; Windows: a job
// object); so is whatever it left running in its group or job when it
// ended. Nothing of the output is logged, and the copies this function
// made are wiped.
CommandSecret runPasswordCommand(const std::string& command, std::chrono::milliseconds limit,
                                 const std::atomic<bool>* stop = nullptr);

}  // namespace vusk::credentials
