/*
 * Starts the OAuth provider script as a child process with a fresh server certificate and an
 * access-token file, then waits until the script reports the port it listens on. The constructor
 * builds everything in the object's temporary folder: a trusted authority, whose certificate file
 * is kept for clients, a second authority only when the provider should not be trusted, and the
 * token file. The script writes its port to a ready file once it listens. requests() and output()
 * read the script's request log and printed output back from that folder, so they show everything
 * up to the moment of the call.
 */
#include "oauth_stand_in.h"

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "relay_fixture.h"
#include "test_certificates.h"

namespace vusk::test {
namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

OAuthStandIn::OAuthStandIn(const std::string& accessToken, bool trusted) {
  using namespace std::chrono_literals;
  const auto folder = folder_.path();
  std::filesystem::create_directories(folder / "trusted");
  std::filesystem::create_directories(folder / "other");
  const TestCertificateAuthority trustedAuthority(folder / "trusted", "VUSK OAuth test CA");
  authorityFile_ = trustedAuthority.certificateFile();
  std::optional<TestCertificateAuthority> otherAuthority;
  // Only the untrusted case makes the second authority, and only then is the optional dereferenced
  // below.
  if (!trusted) otherAuthority.emplace(folder / "other", "VUSK OAuth impostor CA");
  const CertificateFiles server =
      (trusted ? trustedAuthority : *otherAuthority).issueServerCertificate("server", {"127.0.0.1"});

  const auto tokenFile = folder / "access-token";
  std::ofstream(tokenFile, std::ios::binary) << accessToken;
  ::chmod(tokenFile.c_str(), 0600);
  const auto readyFile = folder / "ready";
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{pythonExecutable(), VUSK_OAUTH_PROVIDER_SCRIPT, "--cert", server.certificate.string(),
                               "--key", server.privateKey.string(), "--ready-file", readyFile.string(),
                               "--access-token-file", tokenFile.string(), "--log-file",
                               (folder / "requests.log").string()},
      folder / "provider.out");
  // Polls every 20 ms for the ready file; an early exit or 10 s without the file throws with what
  // the script printed.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(readyFile)) {
    if (!process_->running()) throw std::runtime_error("the OAuth stand-in ended at start:\n" + output());
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("the OAuth stand-in did not start within 10 s:\n" + output());
    std::this_thread::sleep_for(20ms);
  }
  // The ready file holds the port as decimal text; std::stoi throws when it is not a number.
  port_ = std::stoi(readFile(readyFile));
}

OAuthStandIn::~OAuthStandIn() = default;  // the process object stops it

std::vector<std::string> OAuthStandIn::requests() const {
  std::vector<std::string> lines;
  // A log that cannot be opened reads as empty, so the result has no lines.
  std::istringstream log(readFile(folder_.path() / "requests.log"));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

std::string OAuthStandIn::output() const { return readFile(folder_.path() / "provider.out"); }

}  // namespace vusk::test
