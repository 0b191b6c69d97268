#pragma once

// A real SMTP relay (scripts/relay.py, on aiosmtpd) for tests that send
// mail: it runs as a child process on 127.0.0.1 with a port of its own,
// checks one account's log-in, and stores every accepted message as a .eml
// file that a test can read or hand to a Python checker.
//
//   vusk::test::TestRelay relay({.tls = vusk::test::RelayTls::starttls});
//   SmtpConnection connection;
//   connection.connectSmtpServer({TlsMode::starttls, relay.caFile().string()}, "localhost",
//                                relay.port(), relay.user(), relay.password());
//   ... send ...
//   auto messages = relay.messages();         // envelope and raw bytes
//   EXPECT_FALSE(relay.received("AUTH"));     // verbs from the session log
//
// A relay with TLS makes its own certificate authority and server
// certificate at start (about half a second). Its files live in a temporary
// folder that goes with the object.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"

namespace vusk::test {

enum class RelayTls {
  plain,     // no TLS at all; AUTH offered in the clear (loopback only)
  starttls,  // STARTTLS offered; AUTH only after it
  implicit,  // TLS from the first byte
};

struct RelayOptions {
  RelayTls tls = RelayTls::starttls;
  // The one account the relay accepts; an empty user: no AUTH offered and
  // anyone may send.
  std::string user = "submitter@vusk.test";
  std::string password = "relay-test-password";
  // DNS names and IP addresses the server certificate is made for.
  std::vector<std::string> certificateNames = {"localhost", "127.0.0.1"};
  // The server certificate's validity ended the day before.
  bool expiredCertificate = false;
  // RCPT TO of these addresses is answered with 550.
  std::vector<std::string> refusedRecipients;
  // The AUTH mechanisms offered, of LOGIN and PLAIN.
  std::string authMechanisms = "LOGIN,PLAIN";
  // The largest message taken, advertised as SIZE; 0: no limit, no SIZE.
  std::uint64_t maxMessageBytes = 40 * 1024 * 1024;
};

// One accepted message, in the order the relay stored them.
struct StoredMessage {
  std::filesystem::path emlFile;
  std::string mailFrom;                 // MAIL FROM
  std::vector<std::string> recipients;  // RCPT TO, in order
  bool tls = false;                     // the session was encrypted
  std::string login;                    // the authenticated user, or empty
  std::vector<std::string> mailOptions;  // the parameters of MAIL FROM

  // The message exactly as the relay received it after DATA.
  std::string content() const;
};

// One client connection as the relay's session log saw it.
struct RelaySessionRecord {
  int id = 0;
  std::vector<std::string> events;  // "connect", verbs ("EHLO", "AUTH", ...), "auth-accepted", ...
  bool everTls = false;             // some event happened under TLS

  bool has(std::string_view event) const;
};

class TestRelay {
 public:
  // Starts the relay and waits until it listens; throws std::runtime_error
  // with the relay's output when it does not start within ten seconds.
  explicit TestRelay(RelayOptions options = {});
  // Stops it: SIGTERM, then SIGKILL if it has not ended in five seconds.
  ~TestRelay();
  TestRelay(const TestRelay&) = delete;
  TestRelay& operator=(const TestRelay&) = delete;

  const std::string& host() const { return host_; }  // "127.0.0.1"
  int port() const { return port_; }
  const std::string& user() const { return options_.user; }
  const std::string& password() const { return options_.password; }
  const RelayOptions& options() const { return options_; }

  // The authority that signed the relay's certificate; empty in plain mode.
  const std::filesystem::path& caFile() const { return caFile_; }
  // A folder of this relay's that a test may use for its own files.
  std::filesystem::path scratchFolder() const;

  std::vector<StoredMessage> messages() const;
  std::vector<RelaySessionRecord> sessions() const;
  // True when any session used `event` (a verb as the client sent it, or
  // one of the log's own events).
  bool received(std::string_view event) const;
  // What the relay printed, for failure messages.
  std::string output() const;

 private:
  std::filesystem::path maildir() const;

  RelayOptions options_;
  TempFolder folder_{"vusk-relay"};
  std::string host_ = "127.0.0.1";
  int port_ = 0;
  std::filesystem::path caFile_;
  std::unique_ptr<ChildProcess> process_;
};

// Runs a Python checker as `python3 script emlFile arguments...` with the
// Python that sees Debian's packages, and returns its exit code and output.
ProgramResult runPythonChecker(const std::filesystem::path& script, const std::filesystem::path& emlFile,
                               const std::vector<std::string>& arguments = {});

// The Python the tests use (Debian's, which sees python3-aiosmtpd).
std::string pythonExecutable();

}  // namespace vusk::test
