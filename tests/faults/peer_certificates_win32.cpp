#include <cstdlib>
#include <stdexcept>

#include "peer_certificates.h"

namespace vusk::faults {

// A Windows test process cannot run the openssl command line: CTest makes
// the files beforehand on the build machine (make_peer_certificates.cmake)
// and names their folder in VUSK_PEER_CERTIFICATES.
const PeerCertificates& peerCertificates() {
  static const PeerCertificates certificates = [] {
    const char* folder = std::getenv("VUSK_PEER_CERTIFICATES");
    if (!folder || !*folder) throw std::runtime_error("VUSK_PEER_CERTIFICATES names no folder");
    const std::filesystem::path path(folder);
    return PeerCertificates{{path / "server.pem", path / "server.key"}, path / "ca.pem"};
  }();
  return certificates;
}

}  // namespace vusk::faults
