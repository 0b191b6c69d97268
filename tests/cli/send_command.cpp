#include "send_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/child_process.h"

namespace vusk::test {
namespace {

constexpr int kVendorRows = 16;
// Far above a send of 20 MB on loopback; only a hung program meets it.
constexpr const char* kTimeBoundSeconds = "60";

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

std::string vendorMailbox(int row) { return "vendor" + std::to_string(row) + "@av.test"; }

SettingsFields settingsFor(const TestRelay& relay) {
  SettingsFields fields;
  fields.host = relay.host();
  fields.port = relay.port();
  fields.tls = relay.options().tls == RelayTls::plain      ? "none"
               : relay.options().tls == RelayTls::starttls ? "starttls"
                                                           : "implicit";
  fields.caFile = relay.caFile().string();
  fields.mailbox = relay.user();
  fields.password = relay.password();
  return fields;
}

void writeSettingsFile(const std::filesystem::path& file, const SettingsFields& fields, unsigned mode) {
  std::ostringstream text;
  text << "host = " << fields.host << "\n"
       << "port = " << fields.port << "\n"
       << "tls = " << fields.tls << "\n";
  if (!fields.caFile.empty()) text << "ca_file = " << fields.caFile << "\n";
  text << "mailbox = " << fields.mailbox << "\n";
  if (!fields.password.empty()) text << "password = " << fields.password << "\n";
  text << "reply_timeout_ms = " << fields.replyTimeoutMs << "\n";
  if (fields.finalReplyTimeoutMs > 0) text << "final_reply_timeout_ms = " << fields.finalReplyTimeoutMs << "\n";
  if (fields.vendorLines)
    for (int row = 1; row <= kVendorRows; ++row) text << "vendor." << row << " = " << vendorMailbox(row) << "\n";
  for (const auto& line : fields.moreLines) text << line << "\n";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text.str();
  if (::chmod(file.c_str(), mode) != 0) throw std::runtime_error("cannot set the mode of " + file.string());
}

void makeFile(const std::filesystem::path& file, std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::mt19937 generator(seed);
  for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

void makeSparseFile(const std::filesystem::path& file, std::size_t size) {
  std::ofstream(file, std::ios::binary | std::ios::trunc).close();
  std::filesystem::resize_file(file, size);
}

SendResult runSend(const std::vector<std::string>& arguments, const std::filesystem::path& configHome,
                   const std::vector<std::string>& environment, const std::filesystem::path& input) {
  // The tests' files are no archives encrypted with the password: unless a
  // test answers for itself, they go as they are, as before the question.
  const bool answered = std::find(arguments.begin(), arguments.end(), "--pack") != arguments.end() ||
                        std::find(arguments.begin(), arguments.end(), "--as-is") != arguments.end();
  std::vector<std::string> withAnswer{answered ? std::vector<std::string>{} : std::vector<std::string>{"--as-is"}};
  withAnswer.insert(withAnswer.end(), arguments.begin(), arguments.end());
  return runSendUnanswered(withAnswer, configHome, environment, input);
}

SendResult runSendUnanswered(const std::vector<std::string>& arguments, const std::filesystem::path& configHome,
                             const std::vector<std::string>& environment, const std::filesystem::path& input) {
  // runProgram mixes the two streams; the shell sends standard error to a
  // file of its own (and takes standard input from `input`), and timeout(1)
  // bounds a program that hangs.
  const auto errFile = configHome / "stderr.txt";
  std::vector<std::string> argv{"/bin/sh",
                                "-c",
                                "err=$1; in=$2; shift 2; if [ -n \"$in\" ]; then exec <\"$in\"; fi; "
                                "exec \"$@\" 2>\"$err\"",
                                "sh",
                                errFile.string(),
                                input.string(),
                                "env",
                                "XDG_CONFIG_HOME=" + configHome.string()};
  argv.insert(argv.end(), environment.begin(), environment.end());
  argv.insert(argv.end(), {"timeout",
                                "-k",
                                "5",
                                kTimeBoundSeconds,
                                VUSK_SEND_PROGRAM});
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProgramResult result = runProgram(argv);
  SendResult send;
  send.exitCode = result.exitCode;
  send.out = result.output;
  send.err = readFile(errFile);
  std::filesystem::remove(errFile);
  return send;
}

}  // namespace vusk::test
