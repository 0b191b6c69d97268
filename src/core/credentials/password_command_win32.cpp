#include <windows.h>

#include <algorithm>
#include <vector>

#include "credentials/command_process.h"
#include "text/utf16_win32.h"
#include "text/utf8.h"

namespace vusk::credentials {

namespace {

// How often the pipe is looked at while the command runs: an anonymous
// pipe has no wait of its own but a blocking read.
constexpr std::chrono::milliseconds kOutputPollInterval{5};
// How long a killed command may take to be gone.
constexpr DWORD kKillWaitMs = 5000;

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// The null device, opened so that the command may inherit it.
OwnedHandle openNullDevice(DWORD access) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return OwnedHandle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
}

// An inheritable copy of our standard error; the null device where there is
// none (a window program has none).
OwnedHandle inheritableStandardError() {
  const HANDLE ours = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE copy = nullptr;
  if (ours != nullptr && ours != INVALID_HANDLE_VALUE &&
      DuplicateHandle(GetCurrentProcess(), ours, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return OwnedHandle(copy);
  return openNullDevice(GENERIC_WRITE);
}

// The list of the only handles the command inherits.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  ~InheritedHandles() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;  // the list points into it
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// A job that kills every process in it when its last handle closes.
OwnedHandle makeKillingJob() {
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return {};
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) return {};
  return job;
}

}  // namespace

struct CommandProcess::System {
  OwnedHandle job;
  OwnedHandle process;
  OwnedHandle output;  // the pipe's read end, empty once every writer has closed it
  std::optional<int> status;

  ~System() {
    // What the command left running ends with it, as the job's close would do.
    if (job) TerminateJobObject(job.get(), 1);
  }
};

std::optional<CommandProcess> CommandProcess::start(const std::string& command) {
  // The conversion would turn stray bytes into U+FFFD: another command.
  if (text::replaceInvalidUtf8(command) != command) return std::nullopt;
  std::wstring commandLine = text::utf16FromUtf8(command);
  if (commandLine.empty()) return std::nullopt;

  auto system = std::make_unique<System>();
  system->job = makeKillingJob();
  if (!system->job) return std::nullopt;

  // Only the pipe's write end is made inheritable, and only for as long as
  // the command takes to start; the handle list below keeps every other
  // inheritable handle of the program out of it.
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, static_cast<DWORD>(kMaxCommandOutput))) return std::nullopt;
  system->output = OwnedHandle(readEnd);
  OwnedHandle outputWriter(writeEnd);
  if (!SetHandleInformation(outputWriter.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return std::nullopt;
  OwnedHandle input = openNullDevice(GENERIC_READ);
  OwnedHandle error = inheritableStandardError();
  if (!input || !error) return std::nullopt;
  InheritedHandles inherited({input.get(), outputWriter.get(), error.get()});
  if (inherited.get() == nullptr) return std::nullopt;

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = outputWriter.get();
  startup.StartupInfo.hStdError = error.get();
  startup.lpAttributeList = inherited.get();
  // Suspended until it is in the job, so that nothing it starts is outside;
  // without a console of ours, a console program would open a window of its own.
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
  if (GetConsoleWindow() == nullptr) flags |= CREATE_NO_WINDOW;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                      &startup.StartupInfo, &started))
    return std::nullopt;
  system->process = OwnedHandle(started.hProcess);
  OwnedHandle thread(started.hThread);
  if (!AssignProcessToJobObject(system->job.get(), system->process.get())) {
    // Outside a job nothing it starts could be killed with it.
    TerminateProcess(system->process.get(), 1);
    WaitForSingleObject(system->process.get(), kKillWaitMs);
    system->job.reset();
    return std::nullopt;
  }
  ResumeThread(thread.get());
  return CommandProcess(std::move(system));
}

CommandProcess::CommandProcess(std::unique_ptr<System> system) : system_(std::move(system)) {}
CommandProcess::CommandProcess(CommandProcess&& other) noexcept = default;
CommandProcess::~CommandProcess() = default;

void CommandProcess::await(std::chrono::milliseconds wait, FirstLine& output) {
  if (!system_->output) {
    WaitForSingleObject(system_->process.get(), static_cast<DWORD>(wait.count()));
    return;
  }
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(system_->output.get(), nullptr, 0, nullptr, &available, nullptr)) {
      system_->output.reset();  // every writer has closed it
      return;
    }
    if (available > 0) {
      const auto room = output.room();
      DWORD got = 0;
      const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(available, room.size()));
      if (!ReadFile(system_->output.get(), room.data(), asked, &got, nullptr)) {
        system_->output.reset();
        return;
      }
      output.add(got);
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return;
    const auto step = std::min(kOutputPollInterval, std::chrono::ceil<std::chrono::milliseconds>(until - now));
    if (system_->status) {
      Sleep(static_cast<DWORD>(step.count()));
    } else if (WaitForSingleObject(system_->process.get(), static_cast<DWORD>(step.count())) == WAIT_OBJECT_0) {
      return;
    }
  }
}

bool CommandProcess::outputEnded() const { return !system_->output; }

std::optional<int> CommandProcess::exitStatus() {
  if (system_->status) return system_->status;
  DWORD code = 0;
  if (WaitForSingleObject(system_->process.get(), 0) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(system_->process.get(), &code))
    system_->status = static_cast<int>(code);
  return system_->status;
}

void CommandProcess::kill() {
  TerminateJobObject(system_->job.get(), 1);
  WaitForSingleObject(system_->process.get(), kKillWaitMs);
}

}  // namespace vusk::credentials
