/*
 * Makes the authority and the server certificate in a temporary folder on first call; the folder
 * is a static of its own, built first, so it still holds the files after the returned paths are
 * handed out.
 */
#include "peer_certificates.h"

#include "support/temp_folder.h"

namespace vusk::faults {

const PeerCertificates& peerCertificates() {
  static const test::TempFolder folder("vusk-fault-certificates");
  static const PeerCertificates certificates = [] {
    const test::TestCertificateAuthority authority(folder.path());
    return PeerCertificates{authority.issueServerCertificate("server", {"localhost", "127.0.0.1"}),
                            authority.certificateFile()};
  }();
  return certificates;
}

}  // namespace vusk::faults
