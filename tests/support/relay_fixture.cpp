/*
 * Runs the Python SMTP relay as a child process and reads its results back from files in the
 * relay's temporary folder. The constructor turns RelayOptions into command-line arguments; it
 * writes the password to an owner-only file and makes a certificate authority when TLS is on. It
 * then waits for the relay's ready file, which carries the port. Stored messages come from running
 * a small Python lister over the maildir and parsing its key-value lines, and sessions come from
 * the relay's sessions.log. Each reader rereads the files, so its result reflects everything up to
 * the call.
 */
#include "relay_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "test_certificates.h"

namespace vusk::test {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Readable by the owner only: it holds the relay account's password.
void writePrivateFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
  ::chmod(path.c_str(), 0600);
}

// Prints each stored message's envelope as "key value" lines; reading the
// JSON in Python keeps its escapes someone else's problem.
constexpr const char* kEnvelopeLister = R"(
import json, pathlib, sys
def say(*words):
    sys.stdout.buffer.write((' '.join(words) + '\n').encode('utf-8', 'surrogateescape'))
for eml in sorted(pathlib.Path(sys.argv[1]).glob('*.eml')):
    envelope = json.loads(eml.with_suffix('.json').read_text(encoding='utf-8'))
    say('message', str(eml))
    say('from', envelope['mail_from'] or '')
    for recipient in envelope['rcpt_tos']:
        say('rcpt', recipient)
    say('tls', 'yes' if envelope['tls'] else 'no')
    say('login', envelope['login'] or '')
    for option in envelope.get('mail_options', []):
        say('mail-option', option)
)";

// Each "message" line opens a new record and the lines after it fill that last record; a key
// before any "message" throws, and unknown keys are skipped. Example: "message a.eml", "rcpt x@y",
// "rcpt z@y" give one record with two recipients.
std::vector<StoredMessage> parseEnvelopes(const std::string& listing) {
  std::vector<StoredMessage> messages;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    // The key ends at the first space; a line with no space, or with nothing after it, gives an
    // empty value, so an empty login means no authenticated user.
    const auto blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (key == "message") {
      messages.push_back({value, {}, {}, false, {}, {}});
    } else if (messages.empty()) {
      throw std::runtime_error("unexpected envelope listing: " + listing);
    } else if (key == "from") {
      messages.back().mailFrom = value;
    } else if (key == "rcpt") {
      messages.back().recipients.push_back(value);
    } else if (key == "tls") {
      // Any value but "yes" counts as no TLS.
      messages.back().tls = value == "yes";
    } else if (key == "login") {
      messages.back().login = value;
    } else if (key == "mail-option") {
      messages.back().mailOptions.push_back(value);
    }
  }
  return messages;
}

}  // namespace

std::string pythonExecutable() { return VUSK_PYTHON_EXECUTABLE; }

std::string StoredMessage::content() const { return readFile(emlFile); }

bool RelaySessionRecord::has(std::string_view event) const {
  return std::find(events.begin(), events.end(), event) != events.end();
}

TestRelay::TestRelay(RelayOptions options) : options_(std::move(options)) {
  const auto folder = folder_.path();
  // Made before the relay starts, so a test can use it as soon as the constructor returns.
  std::filesystem::create_directory(scratchFolder());
  const auto readyFile = folder / "ready";
  // Port 0 lets the relay pick its port, which it then writes to the ready file.
  std::vector<std::string> argv{pythonExecutable(), VUSK_RELAY_SCRIPT, "--host", host_, "--port", "0",
                                "--maildir", maildir().string(), "--ready-file", readyFile.string()};
  // With an empty user, neither --user nor a password file is passed.
  if (!options_.user.empty()) {
    const auto passwordFile = folder / "password";
    writePrivateFile(passwordFile, options_.password);
    argv.insert(argv.end(), {"--user", options_.user, "--password-file", passwordFile.string()});
  }
  if (options_.tls != RelayTls::plain) {
    // The authority's files go in the relay's folder and last as long as it; only the authority's
    // certificate path is kept, in caFile_.
    const TestCertificateAuthority authority(folder);
    const CertificateFiles server = authority.issueServerCertificate("server", options_.certificateNames,
                                                                        options_.expiredCertificate);
    caFile_ = authority.certificateFile();
    // Every mode other than plain and starttls is passed as implicit TLS.
    argv.insert(argv.end(), {options_.tls == RelayTls::starttls ? "--starttls" : "--implicit-tls", "--cert",
                             server.certificate.string(), "--key", server.privateKey.string()});
  }
  for (const auto& address : options_.refusedRecipients) argv.insert(argv.end(), {"--refuse-recipient", address});
  // Always passed, so a limit of 0 reaches the relay too.
  argv.insert(argv.end(), {"--max-size", std::to_string(options_.maxMessageBytes)});
  argv.insert(argv.end(), {"--auth-mechanisms", options_.authMechanisms});

  process_ = std::make_unique<ChildProcess>(argv, folder / "relay.out");
  // Polls every 20 ms for the ready file; an early exit or 10 s without the file throws with the
  // relay's output.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(readyFile)) {
    if (!process_->running()) throw std::runtime_error("the relay ended at start:\n" + output());
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("the relay did not start listening within 10 s:\n" + output());
    std::this_thread::sleep_for(20ms);
  }
  // The ready file holds the port as decimal text.
  port_ = std::stoi(readFile(readyFile));
}

TestRelay::~TestRelay() = default;  // the process object stops the relay

std::filesystem::path TestRelay::maildir() const { return folder_.path() / "mail"; }

std::filesystem::path TestRelay::scratchFolder() const { return folder_.path() / "scratch"; }

std::vector<StoredMessage> TestRelay::messages() const {
  // The lister runs on every call and lists messages in the order of their .eml file names.
  const ProgramResult listing = runProgram({pythonExecutable(), "-c", kEnvelopeLister, maildir().string()});
  if (listing.exitCode != 0) throw std::runtime_error("cannot read the stored envelopes:\n" + listing.output);
  return parseEnvelopes(listing.output);
}

std::vector<RelaySessionRecord> TestRelay::sessions() const {
  std::vector<RelaySessionRecord> sessions;
  // Each log line is "id tls-state event", and lines of different sessions may interleave. Records
  // are therefore found by id and made the first time an id is seen, keeping first-seen order.
  // Example: "1 plain connect", "2 plain connect", "1 tls AUTH" give two records, and only the
  // first has everTls.
  std::istringstream lines(readFile(maildir() / "sessions.log"));
  int id = 0;
  std::string tls;
  std::string event;
  // Reading stops at the first line that is not a number followed by two words.
  while (lines >> id >> tls >> event) {
    auto record = std::find_if(sessions.begin(), sessions.end(), [id](const auto& s) { return s.id == id; });
    if (record == sessions.end()) record = sessions.insert(sessions.end(), RelaySessionRecord{id, {}, false});
    record->events.push_back(event);
    record->everTls = record->everTls || tls == "tls";
  }
  return sessions;
}

bool TestRelay::received(std::string_view event) const {
  const auto all = sessions();
  // Reads the whole session log on every call.
  return std::any_of(all.begin(), all.end(), [event](const auto& session) { return session.has(event); });
}

std::string TestRelay::output() const { return readFile(folder_.path() / "relay.out"); }

ProgramResult runPythonChecker(const std::filesystem::path& script, const std::filesystem::path& emlFile,
                               const std::vector<std::string>& arguments) {
  // The checker gets the .eml path first, then the extra arguments in order.
  std::vector<std::string> argv{pythonExecutable(), script.string(), emlFile.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProgram(argv);
}

}  // namespace vusk::test
