#pragma once

// Where the tests of start-up and of a whole window program begin, on every
// system: an account on a scripted peer, and the peer's side of the log-in
// the program makes in the background when it starts.

#include <cstddef>
#include <string>

#include "settings/settings.h"
#include "support/scripted_peer.h"
#include "vendors/vendor_directory.h"

namespace vusk::test {

// Plain SMTP to 127.0.0.1 (the peer's port is the test's), the account
// "submitter@vusk.test", and no vendor.N line: the vendor directory's own
// mailboxes, as the example settings have it.
inline settings::Settings programSettingsWithDirectoryMailboxes() {
  settings::Settings settings;
  settings.host = "127.0.0.1";
  settings.tls.mode = mail::TlsMode::none;
  settings.mailbox = "submitter@vusk.test";
  settings.password = "program-test-password";
  return settings;
}

// The same with "vendor<row>@vendor.test" in every vendor row (vendor.N,
// so for both kinds).
inline settings::Settings programSettings() {
  settings::Settings settings = programSettingsWithDirectoryMailboxes();
  for (int row = 1; row <= vendors::kVendorCount; ++row)
    settings.vendorOverrides.sample[static_cast<std::size_t>(row - 1)] = "vendor" + std::to_string(row) + "@vendor.test";
  return settings;
}

// The start-up log-in: greeting, EHLO and AUTH LOGIN, up to the server's
// `answer` to the password.
inline PeerScript logInAnswered(const std::string& answer) {
  return PeerScript()
      .send("220 peer ready\r\n")
      .expect("EHLO ", "250-peer\r\n250 AUTH LOGIN PLAIN\r\n")
      .expect("AUTH LOGIN", "334 VXNlcm5hbWU6\r\n")
      .expect("", "334 UGFzc3dvcmQ6\r\n")
      .expect("", answer);
}

// The start-up log-in, accepted.
inline PeerScript programLoggedIn() { return logInAnswered("235 welcome\r\n"); }

// What the program's box says after that refusal: the failure, then the
// log-in's reason with the server's words (UTF-8).
inline constexpr const char* kRefusedLogInBoxText =
    "连接服务器失败！\n登录指定SMTP邮件服务器“127.0.0.1”失败! 535 5.7.8 not you";

// The start-up log-in, refused; the program then says goodbye.
inline PeerScript programRefusedLogIn() {
  return logInAnswered("535 5.7.8 not you\r\n").expect("QUIT", "221 bye\r\n");
}

}  // namespace vusk::test
