// Runs one inbox watch against a real server, for the provider tests:
//
//   imap_watch_probe --host H --port P --tls implicit|starttls --ca-file F
//                    --login NAME --since UNIX-SECONDS --seconds S [--messages N]
//
// with the password in VUSK_IMAP_PASSWORD (never an argument: arguments
// are readable by every user of the machine). Prints one JSON line per
// message handed over, as it comes,
//   {"uid": 7, "size": 1234, "truncated": false, "subject": "..."}
// and a last line with how the watch ended:
//   {"outcome": "ended", "text": "..."}
// After --messages messages the handler asks the watch to end.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <string_view>

#include "mail/imap/mailbox_watch.h"

namespace {

using vusk::mail::imap::ArrivedMessage;
using vusk::mail::imap::WatchOutcome;

// A JSON string of any bytes: a byte above 0x7f is written as the code
// point of the same number, so that what no UTF-8 decoder would take is
// still shown.
std::string jsonString(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The Subject header's value, unfolded; empty when there is none.
std::string subjectOf(std::string_view message) {
  const std::size_t headerEnd = message.find("\r\n\r\n");
  const std::string_view header = message.substr(0, headerEnd);
  std::string subject;
  bool inSubject = false;
  std::size_t at = 0;
  while (at < header.size()) {
    const std::size_t end = std::min(header.find("\r\n", at), header.size());
    const std::string_view line = header.substr(at, end - at);
    at = end + 2;
    if (inSubject && !line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      subject += line;
      continue;
    }
    constexpr std::string_view kName = "subject:";
    inSubject = line.size() >= kName.size() &&
                std::equal(kName.begin(), kName.end(), line.begin(),
                           [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    if (inSubject) subject = std::string(line.substr(kName.size() + (line.size() > kName.size() && line[kName.size()] == ' ')));
  }
  return subject;
}

const char* kindName(WatchOutcome::Kind kind) {
  switch (kind) {
    case WatchOutcome::Kind::ended:
      return "ended";
    case WatchOutcome::Kind::stopped:
      return "stopped";
    case WatchOutcome::Kind::socketFailed:
      return "socketFailed";
    case WatchOutcome::Kind::connectFailed:
      return "connectFailed";
    case WatchOutcome::Kind::secureChannelFailed:
      return "secureChannelFailed";
    case WatchOutcome::Kind::loginRefused:
      return "loginRefused";
    case WatchOutcome::Kind::secretUnavailable:
      return "secretUnavailable";
    case WatchOutcome::Kind::mailboxUnavailable:
      return "mailboxUnavailable";
    case WatchOutcome::Kind::serverFault:
      return "serverFault";
  }
  return "?";
}

int usage(const char* why) {
  std::cerr << "imap_watch_probe: " << why
            << "\nusage: imap_watch_probe --host H --port P --tls implicit|starttls --ca-file F --login NAME"
               " --since UNIX-SECONDS --seconds S [--messages N]  (password in VUSK_IMAP_PASSWORD)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  for (const char* required : {"--host", "--port", "--tls", "--ca-file", "--login", "--since", "--seconds"})
    if (!options.contains(required)) return usage((std::string(required) + " is missing").c_str());
  const char* password = std::getenv("VUSK_IMAP_PASSWORD");
  if (!password) return usage("VUSK_IMAP_PASSWORD is not set");
  const std::string& tls = options["--tls"];
  if (tls != "implicit" && tls != "starttls") return usage("--tls is implicit or starttls");

  vusk::mail::imap::ImapSettings settings{
      .host = options["--host"],
      .port = std::atoi(options["--port"].c_str()),
      .tls = {tls == "implicit" ? vusk::mail::TlsMode::implicit : vusk::mail::TlsMode::starttls, options["--ca-file"]},
      .loginName = options["--login"],
      .password = password,
      .method = {}};
  const auto since = std::chrono::system_clock::time_point(std::chrono::seconds(std::atoll(options["--since"].c_str())));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(options["--seconds"].c_str()));
  const long wanted = options.contains("--messages") ? std::atol(options["--messages"].c_str()) : -1;

  vusk::mail::imap::MailboxWatch watch(vusk::mail::makeSocketConnector(), std::move(settings));
  long handed = 0;
  const WatchOutcome outcome = watch.run(since, deadline, [&](const ArrivedMessage& message) {
    std::cout << "{\"uid\": " << message.uid << ", \"size\": " << message.bytes.size()
              << ", \"truncated\": " << (message.truncated ? "true" : "false")
              << ", \"subject\": " << jsonString(subjectOf(message.bytes)) << "}" << std::endl;
    return wanted < 0 || ++handed < wanted;
  });
  std::cout << "{\"outcome\": \"" << kindName(outcome.kind) << "\", \"text\": " << jsonString(outcome.text) << "}"
            << std::endl;
  return 0;
}
