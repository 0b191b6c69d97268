#include "running_provider.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "support/child_process.h"
#include "support/relay_fixture.h"

namespace vusk::test {
namespace {

namespace fs = std::filesystem;

// The servers' tools live in sbin, which a test's PATH may lack.
std::optional<fs::path> toolPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(std::string(path ? path : "") + ":/usr/sbin:/sbin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / name;
    std::error_code error;
    if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) found.push_back(line);
  return found;
}

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> serviceCommand(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {pythonExecutable(), VUSK_PROVIDER_SERVICE_SCRIPT});
  return arguments;
}

}  // namespace

std::optional<std::string> RunningProvider::whyItCannotRun() {
  if (::geteuid() != 0) return "the provider service runs Postfix, which needs root";
  std::string missing;
  for (const char* tool : {"postfix", "dovecot", "doveadm"})
    if (!toolPath(tool)) missing += (missing.empty() ? "" : ", ") + std::string(tool);
  if (!missing.empty()) return missing + " not installed (scripts/install-deps installs them)";
  return std::nullopt;
}

RunningProvider::RunningProvider() : folder_(scratch_.path() / "p") {
  // The servers' own users reach their files and sockets through it.
  fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  try {
    const ProgramResult started = runProgram(serviceCommand(
        {"start", folder_.string(), "--owner-pid", std::to_string(::getpid()), "--bounce-unknown-recipients"}));
    if (started.exitCode != 0)
      throw std::runtime_error("the provider service did not start (exit " + std::to_string(started.exitCode) +
                               "): " + started.output);
    for (const std::string& line : lines(started.output)) {
      const auto equals = line.find('=');
      if (equals == std::string::npos) continue;
      const std::string name = line.substr(0, equals);
      const std::string text = line.substr(equals + 1);
      if (name.starts_with("vendor."))
        vendorMailboxes_[std::stoi(name.substr(7))] = text;
      else
        values_[name] = text;
    }
    for (const char* name :
         {"submission_port", "imaps_port", "ca_file", "account", "password_file", "folder", "postfix_log"})
      (void)value(name);
  } catch (...) {
    stop();
    throw;
  }
}

RunningProvider::~RunningProvider() { stop(); }

void RunningProvider::stop() const {
  try {
    (void)runProgram(serviceCommand({"stop", folder_.string()}));
  } catch (...) {
    // The watchdog stops it once this process is gone.
  }
}

const std::string& RunningProvider::value(const std::string& name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) throw std::runtime_error("the provider service did not say its " + name);
  return found->second;
}

int RunningProvider::submissionPort() const { return std::stoi(value("submission_port")); }
int RunningProvider::imapsPort() const { return std::stoi(value("imaps_port")); }
std::string RunningProvider::caFile() const { return value("ca_file"); }
std::string RunningProvider::account() const { return value("account"); }
std::string RunningProvider::password() const { return readFile(value("password_file")); }

std::map<int, std::string> RunningProvider::inboxFlags() const {
  const std::optional<fs::path> doveadm = toolPath("doveadm");
  if (!doveadm) throw std::runtime_error("doveadm is not installed");
  const ProgramResult listed =
      runProgram({doveadm->string(), "-c", (fs::path(value("folder")) / "dovecot.conf").string(), "-f", "tab",
                  "fetch", "-u", account(), "uid flags", "mailbox", "INBOX", "all"});
  if (listed.exitCode != 0) throw std::runtime_error("doveadm fetch failed: " + listed.output);
  // A header line ("uid<TAB>flags"), then one line per message.
  std::map<int, std::string> flags;
  for (const std::string& line : lines(listed.output)) {
    const auto tab = line.find('\t');
    if (tab == 0 || tab == std::string::npos || line.find_first_not_of("0123456789") != tab) continue;
    flags[std::stoi(line.substr(0, tab))] = line.substr(tab + 1);
  }
  return flags;
}

int RunningProvider::deliveriesToAccount() const {
  const std::string recipient = "to=<" + account() + ">,";
  int delivered = 0;
  for (const std::string& line : lines(readFile(value("postfix_log"))))
    if (line.find(recipient) != std::string::npos && line.find(" status=sent ") != std::string::npos) ++delivered;
  return delivered;
}

}  // namespace vusk::test
