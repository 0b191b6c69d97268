#pragma once

// A stand-in for an OAuth 2.0 identity provider (tests/support/
// oauth_provider.py): the device authorization and token endpoints over
// HTTPS on 127.0.0.1, with a certificate of its own test authority. The
// refresh grant hands out `accessToken` (give the relay's account secret,
// and the relay takes it); see the script for the client IDs that choose
// how the user answers.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"

namespace vusk::test {

class OAuthStandIn {
 public:
  // `trusted` false: its certificate comes from an authority that
  // authorityFile() does not hold (a provider nobody should trust).
  explicit OAuthStandIn(const std::string& accessToken, bool trusted = true);
  ~OAuthStandIn();
  OAuthStandIn(const OAuthStandIn&) = delete;
  OAuthStandIn& operator=(const OAuthStandIn&) = delete;

  std::string deviceEndpoint() const { return base() + "/device"; }
  std::string tokenEndpoint() const { return base() + "/token"; }
  // The authority a client must trust to accept the stand-in's certificate.
  const std::filesystem::path& authorityFile() const { return authorityFile_; }
  // The requests so far, one line each ("device CLIENT", "poll CLIENT
  // ANSWER", "refresh ANSWER").
  std::vector<std::string> requests() const;
  std::string output() const;

 private:
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

  TempFolder folder_{"vusk-oauth"};
  int port_ = 0;
  std::filesystem::path authorityFile_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace vusk::test
