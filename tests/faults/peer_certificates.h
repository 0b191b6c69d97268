#pragma once

#include <filesystem>

#include "support/test_certificates.h"

namespace vusk::faults {

// The server certificate the TLS peers of this program present (for
// localhost and 127.0.0.1), and the authority file a client trusts for it.
// Made with the openssl command line on first use, once per run; the files
// go with the program's end.
struct PeerCertificates {
  test::CertificateFiles server;
  std::filesystem::path authority;
};

const PeerCertificates& peerCertificates();

}  // namespace vusk::faults
