#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vusk::test {

struct CertificateFiles {
  std::filesystem::path certificate;  // PEM
  std::filesystem::path privateKey;   // PEM, unencrypted
};

// A certificate authority made for one test run with the openssl command
// line, valid for two days, and the server certificates it signs. Throws
// std::runtime_error with openssl's output when a step fails.
class TestCertificateAuthority {
 public:
  // Writes ca.pem and ca.key into `folder`, which must exist. Authorities
  // that must be told apart by name (a trust store looks issuers up by
  // name) are given names of their own.
  explicit TestCertificateAuthority(std::filesystem::path folder, const std::string& name = "VUSK test CA");

  // The file a client trusts to accept certificates of this authority.
  const std::filesystem::path& certificateFile() const { return ca_.certificate; }

  // A server certificate for `names` (DNS names and IP addresses; the first
  // is also the common name), written as `stem`.pem and `stem`.key. An
  // expired one ended a day before it was made.
  CertificateFiles issueServerCertificate(const std::string& stem, const std::vector<std::string>& names,
                                          bool expired = false) const;

 private:
  std::filesystem::path folder_;
  CertificateFiles ca_;
};

}  // namespace vusk::test
