// Sends one file once through the mail transport, for measuring a whole
// submission (read, encode, send, wait for the server) from outside, e.g.
//   /usr/bin/time -v vusk-submit-once --port 2525 --tls none --user U --password-env P sample.zip
// against scripts/relay.py. Prints the outcome and the time it took.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "mail/mime/attachment_file.h"
#include "mail/smtp/smtp_connection.h"
#include "wording/describe.h"

namespace {

using vusk::mail::SmtpConnection;
using vusk::mail::TlsMode;

constexpr const char* kUsage =
    "usage: vusk-submit-once --port N [--host H] [--tls none|starttls|implicit] [--ca FILE]\n"
    "                        [--user NAME --password-env VAR] [--timeout-ms N] [--to ADDR] FILE\n";

struct Options {
  std::string host = "127.0.0.1";
  std::optional<int> port;
  TlsMode tls = TlsMode::none;
  std::string caFile;
  std::string user;
  std::string password;
  std::optional<int> timeoutMs;
  std::string to = "samples@vendor-one.test;virus@vendor-two.test;";
  std::string file;
};

std::optional<TlsMode> tlsModeNamed(std::string_view name) {
  if (name == "none") return TlsMode::none;
  if (name == "starttls") return TlsMode::starttls;
  if (name == "implicit") return TlsMode::implicit;
  return std::nullopt;
}

// The password comes from the environment, never the command line, which
// every local user can read.
std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--host" && hasValue) {
      options.host = argv[++i];
    } else if (argument == "--port" && hasValue) {
      options.port = std::atoi(argv[++i]);
    } else if (argument == "--tls" && hasValue) {
      const auto mode = tlsModeNamed(argv[++i]);
      if (!mode) return std::nullopt;
      options.tls = *mode;
    } else if (argument == "--ca" && hasValue) {
      options.caFile = argv[++i];
    } else if (argument == "--user" && hasValue) {
      options.user = argv[++i];
    } else if (argument == "--password-env" && hasValue) {
      const char* value = std::getenv(argv[++i]);
      if (!value) return std::nullopt;
      options.password = value;
    } else if (argument == "--timeout-ms" && hasValue) {
      options.timeoutMs = std::atoi(argv[++i]);
    } else if (argument == "--to" && hasValue) {
      options.to = argv[++i];
    } else if (!argument.starts_with("--") && options.file.empty()) {
      options.file = argument;
    } else {
      return std::nullopt;
    }
  }
  if (!options.port || options.file.empty()) return std::nullopt;
  return options;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parseOptions(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  SmtpConnection connection;
  if (!connection.connectSmtpServer({options->tls, options->caFile}, options->host, options->port, options->user,
                                    options->password, options->timeoutMs)) {
    std::cerr << "log-in failed: " << vusk::wording::describe(connection.lastOutcome()) << " "
              << connection.lastDetail() << "\n";
    return 1;
  }
  const double connected = millisecondsSince(start);
  auto attachment = vusk::mail::loadAttachmentFile(options->file);
  if (!attachment) {
    std::cerr << "cannot read " << options->file << "\n";
    return 1;
  }
  const double attached = millisecondsSince(start);
  const std::string reason = vusk::wording::describe(
      connection.sendMail({.subject = "Sample submission", .body = "A file for analysis.", .to = options->to,
                           .sender = options->user, .attachments = {std::move(*attachment)}}));
  const double sent = millisecondsSince(start);
  connection.disconnectSmtpServer();
  if (!reason.empty()) {
    std::cerr << "send failed: " << reason << "\n";
    return 1;
  }
  std::printf("sent %s: connected %.0f ms, attached %.0f ms, accepted %.0f ms, done %.0f ms\n", options->file.c_str(),
              connected, attached, sent, millisecondsSince(start));
  return 0;
}
