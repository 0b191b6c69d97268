/*
 * Builds a test certificate authority and server certificates by running the openssl command-line
 * tool into a given folder. The constructor makes a self-signed CA certificate and key.
 * issueServerCertificate writes a subjectAltName extension file, makes a key and signing request,
 * then has the CA sign it. Any openssl failure throws with the tool's output.
 */
#include "test_certificates.h"

#include <arpa/inet.h>

#include <fstream>
#include <stdexcept>

#include "child_process.h"

namespace vusk::test {
namespace {

void runOpenSsl(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProgramResult result = runProgram(argv);
  // A nonzero exit throws, naming the openssl subcommand (the first argument) and including its
  // output.
  if (result.exitCode != 0)
    throw std::runtime_error("openssl " + arguments.front() + " failed (" + std::to_string(result.exitCode) +
                             "):\n" + result.output);
}

bool isIpAddress(const std::string& name) {
  unsigned char address[16];
  // inet_pton returns 1 only for valid address text; the 16-byte buffer fits an IPv6 address.
  return ::inet_pton(AF_INET, name.c_str(), address) == 1 || ::inet_pton(AF_INET6, name.c_str(), address) == 1;
}

std::string subjectAltName(const std::vector<std::string>& names) {
  std::string text = "subjectAltName=";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ',';
    text += (isIpAddress(names[i]) ? "IP:" : "DNS:") + names[i];
  }
  return text + "\n";
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(std::filesystem::path folder, const std::string& name)
    : folder_(std::move(folder)), ca_{folder_ / "ca.pem", folder_ / "ca.key"} {
  // -nodes leaves the key unencrypted, so later signing needs no passphrase.
  runOpenSsl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_.privateKey.string(), "-out",
              ca_.certificate.string(), "-days", "2", "-subj", "/CN=" + name});
}

CertificateFiles TestCertificateAuthority::issueServerCertificate(const std::string& stem,
                                                                  const std::vector<std::string>& names,
                                                                  bool expired) const {
  if (names.empty()) throw std::invalid_argument("a server certificate needs a name");
  const CertificateFiles server{folder_ / (stem + ".pem"), folder_ / (stem + ".key")};
  const auto request = folder_ / (stem + ".csr");
  const auto extensions = folder_ / (stem + ".ext");
  std::ofstream(extensions) << subjectAltName(names);
  // The first name also becomes the subject's common name.
  runOpenSsl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", server.privateKey.string(), "-out", request.string(),
              "-subj", "/CN=" + names.front()});
  // -CAcreateserial makes the CA's serial file when none exists yet; an expired certificate is
  // asked for with -days -1, otherwise two days' validity.
  runOpenSsl({"x509", "-req", "-in", request.string(), "-CA", ca_.certificate.string(), "-CAkey",
              ca_.privateKey.string(), "-CAcreateserial", "-out", server.certificate.string(), "-days",
              expired ? "-1" : "2", "-extfile", extensions.string()});
  return server;
}

}  // namespace vusk::test
