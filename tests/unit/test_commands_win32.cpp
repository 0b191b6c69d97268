/*
 * Builds the same test commands as Windows command lines for command_fixture.exe, found beside the
 * test program. Bytes to print are passed as hex, sleeps are in milliseconds, and the other steps
 * are named words. processRunning polls a process handle without waiting. InheritableHandle
 * creates its file with an inheritable handle and passes the handle's number to the fixture's
 * probe. InputThatNeverEnds swaps the process's standard input handle for the read end of an
 * inheritable pipe and keeps the write end open until destruction.
 */
#include <windows.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "test_commands.h"
#include "text/utf16_win32.h"

namespace vusk::credentials::test {

namespace {

// command_fixture.exe beside the test program, quoted for the command line.
std::string fixture() {
  // 32768 wide characters covers the longest Windows path. A length equal to the buffer size means
  // the path was cut off.
  std::vector<wchar_t> path(32768);
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) throw std::runtime_error("cannot find the test program's own path");
  const auto program = std::filesystem::path(std::wstring(path.data(), length)).parent_path() / L"command_fixture.exe";
  // The path is quoted because it may contain spaces.
  return "\"" + text::utf8FromUtf16(program.wstring()) + "\"";
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    // Each byte becomes two lowercase digits, high nibble first, so "\n" becomes 0a.
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xf];
  }
  return text;
}

// Empty bytes add no print step at all.
std::string printStep(std::string_view bytes) { return bytes.empty() ? std::string() : " print " + hex(bytes); }

}  // namespace

std::string printing(std::string_view bytes) { return fixture() + printStep(bytes); }

std::string printingAround(std::string_view before, std::size_t count, std::string_view after) {
  return fixture() + printStep(before) + " fill " + std::to_string(count) + printStep(after);
}

std::string endingWith(int status) { return fixture() + printStep("partial\n") + " exit " + std::to_string(status); }

// 30000 ms matches the POSIX sleep 30.
std::string sleeping() { return fixture() + " sleep 30000"; }

std::string readingInput() { return fixture() + " read-input" + printStep("end of input\n"); }

std::string missingProgram() { return "vusk-no-such-program.exe --token"; }

// Windows cannot start a missing program, so the command ends as notStarted rather than with the
// shell's status 127.
CommandSecret missingProgramEnd() { return CommandSecret(CommandSecret::Kind::notStarted); }

std::string leavingSleeperBehind(const std::filesystem::path& pidFile) {
  return fixture() + " spawn-sleeper \"" + text::utf8FromUtf16(pidFile.wstring()) + "\" sleep 30000";
}

bool processRunning(long processId) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId));
  // OpenProcess fails for a process that is gone, which counts as not running.
  if (process == nullptr) return false;
  // A zero wait returns WAIT_TIMEOUT only while the process object is not yet signalled, that is
  // while it still runs.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

InheritableHandle::InheritableHandle() : folder_("vusk-pwcmd"), file_(folder_.path() / "ours") {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // CREATE_NEW fails if the file already exists; the folder is new, so the file is the test's own.
  const HANDLE file = CreateFileW(file_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inheritable, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make a file of the test's own");
  // The handle is kept as an integer so commandReportingIt can print its number.
  value_ = reinterpret_cast<long long>(file);
}

InheritableHandle::~InheritableHandle() { CloseHandle(reinterpret_cast<HANDLE>(value_)); }

std::string InheritableHandle::commandReportingIt() const {
  return fixture() + " probe-handle " + std::to_string(value_) + " \"" + text::utf8FromUtf16(file_.wstring()) + "\"";
}

struct InputThatNeverEnds::Saved {
  HANDLE input = nullptr;
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
};

InputThatNeverEnds::InputThatNeverEnds() : saved_(std::make_unique<Saved>()) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // The pipe is inheritable so a started command can receive its read end as input.
  if (!CreatePipe(&saved_->readEnd, &saved_->writeEnd, &inheritable, 0)) throw std::runtime_error("cannot make a pipe");
  saved_->input = GetStdHandle(STD_INPUT_HANDLE);
  // Only the process's standard input handle is swapped. The write end is kept, so a reader waits
  // forever instead of seeing end of input.
  SetStdHandle(STD_INPUT_HANDLE, saved_->readEnd);
}

InputThatNeverEnds::~InputThatNeverEnds() {
  // The original input is restored before both pipe ends are closed.
  SetStdHandle(STD_INPUT_HANDLE, saved_->input);
  CloseHandle(saved_->readEnd);
  CloseHandle(saved_->writeEnd);
}

}  // namespace vusk::credentials::test
