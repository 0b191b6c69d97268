#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "credentials/command_process.h"

namespace vusk::credentials {

namespace {

// How often the command's end is looked for once its output has ended.
constexpr std::chrono::milliseconds kExitPollInterval{5};

class SpawnActions {
 public:
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ok_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  bool ok_ = false;
};

void closeDescriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

struct CommandProcess::System {
  pid_t pid = -1;
  int output = -1;  // the pipe's read end, -1 once every writer has closed it
  // Known once the command has ended. It stays a zombie until the object's
  // end, so that its process and group ids cannot go to another process
  // while we may still send them a signal.
  std::optional<int> status;

  ~System() {
    closeDescriptor(output);
    if (pid <= 0) return;
    // What the command left running in its group ends with it.
    ::kill(-pid, SIGKILL);
    if (!status) ::kill(pid, SIGKILL);  // also when it left its group
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
  }
};

std::optional<CommandProcess> CommandProcess::start(const std::string& command) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  auto system = std::make_unique<System>();
  system->output = ends[0];
  int writeEnd = ends[1];

  // Standard input from the null device, standard output into the pipe,
  // standard error ours; every other descriptor closed, also those another
  // thread opened without close-on-exec.
  SpawnActions actions;
  SpawnAttributes attributes;
  sigset_t noSignals;
  sigset_t allSignals;
  sigemptyset(&noSignals);
  sigfillset(&allSignals);
  const bool prepared =
      actions.ok() && attributes.ok() &&
      ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
      ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd, STDOUT_FILENO) == 0 &&
      ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) == 0 &&
      // Its own process group, for a kill that reaches what it starts; no
      // blocked signals and every signal's default action (the program ignores
      // SIGPIPE, which a child would keep across exec).
      ::posix_spawnattr_setflags(attributes.get(),
                                 POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
      ::posix_spawnattr_setpgroup(attributes.get(), 0) == 0 &&
      ::posix_spawnattr_setsigmask(attributes.get(), &noSignals) == 0 &&
      ::posix_spawnattr_setsigdefault(attributes.get(), &allSignals) == 0;
  if (!prepared) {
    closeDescriptor(writeEnd);
    return std::nullopt;
  }

  char shellName[] = "sh";
  char commandOption[] = "-c";
  char* const arguments[] = {shellName, commandOption, const_cast<char*>(command.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, "/bin/sh", actions.get(), attributes.get(), arguments, environ);
  closeDescriptor(writeEnd);
  if (spawned != 0) return std::nullopt;
  system->pid = pid;
  return CommandProcess(std::move(system));
}

CommandProcess::CommandProcess(std::unique_ptr<System> system) : system_(std::move(system)) {}
CommandProcess::CommandProcess(CommandProcess&& other) noexcept = default;
CommandProcess::~CommandProcess() = default;

void CommandProcess::await(std::chrono::milliseconds wait, FirstLine& output) {
  if (system_->output < 0) {
    // Only the end is still to come; it has no descriptor to poll.
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!exitStatus() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::min(wait, kExitPollInterval));
    return;
  }
  pollfd watched{system_->output, POLLIN, 0};
  const int ready = ::poll(&watched, 1, static_cast<int>(wait.count()));
  if (ready <= 0) return;  // the wait passed, or a signal came: the caller looks again
  const auto room = output.room();
  const ssize_t got = ::read(system_->output, room.data(), room.size());
  if (got > 0) {
    output.add(static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    closeDescriptor(system_->output);
  }
}

bool CommandProcess::outputEnded() const { return system_->output < 0; }

std::optional<int> CommandProcess::exitStatus() {
  if (system_->status) return system_->status;
  siginfo_t info{};
  int looked;
  do {
    info.si_pid = 0;
    looked = ::waitid(P_PID, static_cast<id_t>(system_->pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (looked < 0 && errno == EINTR);
  if (looked < 0) {
    // Reaped behind our back (SIGCHLD ignored): ended, how is unknown.
    system_->status = -1;
  } else if (info.si_pid == system_->pid) {
    system_->status = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  }
  return system_->status;
}

void CommandProcess::kill() {
  ::kill(-system_->pid, SIGKILL);
  ::kill(system_->pid, SIGKILL);
}

}  // namespace vusk::credentials
