#include "credentials/password_command.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "credentials/command_process.h"
#include "mail/smtp/secret_text.h"

namespace vusk::credentials {

namespace {

using Clock = std::chrono::steady_clock;

// How long a wait may last between two looks at the stop flag.
constexpr std::chrono::milliseconds kStopPollInterval{100};
// A limit beyond this one is taken as this one: the clock's time plus the
// largest limits would overflow and pass at once.
constexpr std::chrono::milliseconds kLongestLimit = std::chrono::hours(24 * 365 * 100);

void wipeBytes(std::span<char> bytes) {
  volatile char* at = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) at[i] = 0;
}

// A short string lives inside its object, and a move copies it from there:
// the source's own room is wiped too, which needs no allocation.
void takeSecret(std::string& into, std::string& from) noexcept {
  into = std::move(from);
  from.resize(from.capacity());
  mail::wipe(from);
}

}  // namespace

// --- CommandSecret ---------------------------------------------------------------

CommandSecret::CommandSecret(CommandSecret&& other) noexcept : kind(other.kind), exitStatus(other.exitStatus) {
  takeSecret(secret, other.secret);
}

CommandSecret& CommandSecret::operator=(const CommandSecret& other) {
  if (this == &other) return *this;
  kind = other.kind;
  exitStatus = other.exitStatus;
  mail::wipe(secret);
  secret = other.secret;
  return *this;
}

CommandSecret& CommandSecret::operator=(CommandSecret&& other) noexcept {
  if (this == &other) return *this;
  kind = other.kind;
  exitStatus = other.exitStatus;
  mail::wipe(secret);
  takeSecret(secret, other.secret);
  return *this;
}

CommandSecret::~CommandSecret() { mail::wipe(secret); }

// --- FirstLine ---------------------------------------------------------------

// Room for the whole bound at once: a string that grew would leave copies
// of the secret's start in memory it gave back.
FirstLine::FirstLine() { line_.reserve(kMaxCommandOutput); }

FirstLine::~FirstLine() {
  mail::wipe(line_);
  wipeBytes(chunk_);
}

void FirstLine::add(std::size_t count) {
  const std::string_view bytes(chunk_.data(), std::min(count, chunk_.size()));
  if (ended_) return;
  const auto lineEnd = bytes.find('\n');
  const auto part = bytes.substr(0, lineEnd);
  if (line_.size() + part.size() > kMaxCommandOutput) {
    // A cut secret would only fail the log-in, with the server's words.
    mail::wipe(line_);
    overlong_ = ended_ = true;
    return;
  }
  line_.append(part);
  if (lineEnd != std::string_view::npos) ended_ = true;
}

CommandSecret FirstLine::secret() {
  if (ended_ && !overlong_ && !line_.empty() && line_.back() == '\r') line_.pop_back();
  if (overlong_ || line_.empty()) return CommandSecret(CommandSecret::Kind::noOutput);
  CommandSecret done;
  done.secret = line_;
  mail::wipe(line_);
  return done;
}

// --- The run ---------------------------------------------------------------

CommandSecret runPasswordCommand(const std::string& command, std::chrono::milliseconds limit,
                                 const std::atomic<bool>* stop) {
  using Kind = CommandSecret::Kind;
  const auto stopRaised = [stop] { return stop != nullptr && stop->load(); };
  if (stopRaised()) return CommandSecret(Kind::stopped);
  // The system takes the command as a C string: it would run only the part
  // before a NUL.
  if (command.find('\0') != std::string::npos) return CommandSecret(Kind::notStarted);

  const auto deadline = Clock::now() + std::min(limit, kLongestLimit);
  auto process = CommandProcess::start(command);
  if (!process) return CommandSecret(Kind::notStarted);
  FirstLine output;
  for (;;) {
    // An end and a deadline seen at once: the end counts.
    if (const auto status = process->exitStatus()) {
      if (*status != 0) return CommandSecret(Kind::failed, *status);
      // What it started may still hold the output open; the first line is all
      // that was wanted.
      if (process->outputEnded() || output.complete()) return output.secret();
    }
    if (stopRaised()) {
      process->kill();
      return CommandSecret(Kind::stopped);
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      process->kill();
      return CommandSecret(Kind::timedOut);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    process->await(std::min(left, kStopPollInterval), output);
  }
}

}  // namespace vusk::credentials
