/*
 * Builds the password command's test commands as POSIX shell lines, quoting caller bytes through
 * shellWord so printf gets them unchanged. processRunning reads the process state from /proc.
 * InheritableHandle opens a descriptor without close-on-exec and builds a shell test that compares
 * /proc/$$/fd/<n> with the file's path. InputThatNeverEnds replaces standard input with the read
 * end of a pipe whose write end it holds, and its destructor puts the saved input back.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "test_commands.h"

namespace vusk::credentials::test {

namespace {

// `text` as one word of the shell, taken as it is.
std::string shellWord(std::string_view text) {
  // Single quotes turn off every shell expansion; an embedded quote closes the word, adds an
  // escaped quote and reopens it, so it's becomes 'it'\''s'.
  std::string word = "'";
  for (char c : text) {
    if (c == '\'')
      word += "'\\''";
    else
      word += c;
  }
  return word + "'";
}

}  // namespace

std::string printing(std::string_view bytes) { return "printf '%s' " + shellWord(bytes); }

std::string printingAround(std::string_view before, std::size_t count, std::string_view after) {
  // With count 3, head -c 3 /dev/zero gives three zero bytes, and tr turns them into xxx. The C++
  // "\\0" reaches the shell as \0.
  return printing(before) + "; head -c " + std::to_string(count) + " /dev/zero | tr '\\0' x; " + printing(after);
}

std::string endingWith(int status) { return "echo partial; exit " + std::to_string(status); }

std::string sleeping() { return "sleep 30"; }

std::string readingInput() { return "cat >/dev/null; echo 'end of input'"; }

std::string missingProgram() { return "vusk-no-such-program --token"; }

// 127 is the status a POSIX shell gives for a command it cannot find.
CommandSecret missingProgramEnd() { return CommandSecret(CommandSecret::Kind::failed, 127); }

std::string leavingSleeperBehind(const std::filesystem::path& pidFile) {
  // $! is the pid of the background sleep. The foreground sleep keeps the command itself running
  // while that sleeper lives on.
  return "sleep 30 & echo $! >" + shellWord(pidFile.string()) + "; sleep 30";
}

bool processRunning(long processId) {
  std::ifstream stat("/proc/" + std::to_string(processId) + "/stat");
  std::string line;
  // If the stat file cannot be read, the process is gone.
  if (!std::getline(stat, line)) return false;
  // The state follows the name, which ends with the line's last ')'.
  const auto nameEnd = line.rfind(')');
  // The name may contain ')' and spaces, so the state is found after the last ')'. For "42 (a) b)
  // S 1", that is S. Z (zombie) and X (dead) count as not running.
  return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] != 'Z' &&
         line[nameEnd + 2] != 'X';
}

InheritableHandle::InheritableHandle() : folder_("vusk-pwcmd"), file_(folder_.path() / "ours") {
  std::ofstream(file_) << "ours\n";
  // open without O_CLOEXEC, so the descriptor survives exec into the command's shell.
  value_ = ::open(file_.c_str(), O_RDONLY);
  if (value_ < 0) throw std::runtime_error("cannot open a file of the test's own");
}

InheritableHandle::~InheritableHandle() { ::close(static_cast<int>(value_)); }

std::string InheritableHandle::commandReportingIt() const {
  // $$ is expanded by the command's shell to its own pid, so the link names that shell's copy of
  // the descriptor number.
  const std::string link = "/proc/$$/fd/" + std::to_string(value_);
  return "if [ \"$(readlink " + link + ")\" = " + shellWord(file_.string()) +
         " ]; then echo open; else echo closed; fi";
}

struct InputThatNeverEnds::Saved {
  int input = -1;
  int writeEnd = -1;
};

InputThatNeverEnds::InputThatNeverEnds() : saved_(std::make_unique<Saved>()) {
  int ends[2];
  if (::pipe(ends) != 0) throw std::runtime_error("cannot make a pipe");
  // The dup keeps the original input so the destructor can restore it. The write end stays open,
  // so a reader never sees end of input.
  saved_->input = ::dup(STDIN_FILENO);
  ::dup2(ends[0], STDIN_FILENO);
  ::close(ends[0]);
  saved_->writeEnd = ends[1];
}

InputThatNeverEnds::~InputThatNeverEnds() {
  // If the dup failed, there is nothing to restore, and standard input is closed.
  if (saved_->input >= 0) {
    ::dup2(saved_->input, STDIN_FILENO);
    ::close(saved_->input);
  } else {
    ::close(STDIN_FILENO);
  }
  ::close(saved_->writeEnd);
}

}  // namespace vusk::credentials::test
