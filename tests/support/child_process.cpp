#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace vusk::test {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The argument vector for exec, built before fork: the child may only make
// async-signal-safe calls.
class ArgumentVector {
 public:
  explicit ArgumentVector(const std::vector<std::string>& argv) : strings_(argv) {
    if (strings_.empty()) throw std::invalid_argument("no program to run");
    for (auto& text : strings_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() { return pointers_.data(); }
  const char* program() const { return strings_.front().c_str(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// In the child after fork: wire up the descriptors and exec, or exit 127.
[[noreturn]] void execChild(ArgumentVector& argv, int input, int output, bool endWithParent, pid_t parent) {
  if (endWithParent) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);  // the parent is already gone
  }
  if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0)
    ::_exit(127);
  ::execvp(argv.program(), argv.get());
  static constexpr char kMessage[] = "exec failed\n";
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  ::_exit(127);
}

int exitCodeOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& outputFile) {
  ArgumentVector arguments(argv);
  FileDescriptor input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  FileDescriptor output(::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (input.get() < 0 || output.get() < 0) throwErrno("cannot open the files for " + argv.front());
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throwErrno("cannot start " + argv.front());
  if (pid_ == 0) execChild(arguments, input.get(), output.get(), true, parent);
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::running() {
  if (waitStatus_) return false;
  int status = 0;
  const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
  if (ended == pid_) waitStatus_ = status;
  return !waitStatus_;
}

int ChildProcess::stop(std::chrono::milliseconds grace) {
  if (!running()) return *waitStatus_;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (running()) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waitStatus_ = status;
  }
  return *waitStatus_;
}

ProgramResult runProgram(const std::vector<std::string>& argv) {
  ArgumentVector arguments(argv);
  FileDescriptor input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  int ends[2];
  if (input.get() < 0 || ::pipe2(ends, O_CLOEXEC) != 0) throwErrno("cannot prepare to run " + argv.front());
  FileDescriptor readEnd(ends[0]);
  FileDescriptor writeEnd(ends[1]);
  const pid_t pid = ::fork();
  if (pid < 0) throwErrno("cannot start " + argv.front());
  if (pid == 0) execChild(arguments, input.get(), writeEnd.get(), false, 0);
  writeEnd.reset();

  ProgramResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(readEnd.get(), buffer, sizeof buffer);
    if (got > 0) {
      result.output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throwErrno("cannot wait for " + argv.front());
  }
  result.exitCode = exitCodeOf(status);
  return result;
}

}  // namespace vusk::test
