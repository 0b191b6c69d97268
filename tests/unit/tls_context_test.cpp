// The client's TLS context and its extra CA file.
#include "mail/net/tls_context.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"
#include "support/test_certificates.h"

namespace vusk::mail {
namespace {

namespace fs = std::filesystem;

TEST(ClientTlsContext, TakesTheCertificatesOfTheCaFile) {
  test::TempFolder folder("vusk-tls-context");
  const test::TestCertificateAuthority authority(folder.path());
  std::string error;
  EXPECT_TRUE(makeClientTlsContext(authority.certificateFile().string(), error)) << error;
  EXPECT_TRUE(makeClientTlsContext("", error)) << error;
}

// A pipe as CA file would block the handshake until a writer came; it must
// fail at once, naming the file and the fault.
TEST(ClientTlsContext, RefusesACaFileItCannotUse) {
  test::TempFolder folder("vusk-tls-context");
  const fs::path pipe = folder.path() / "ca.pem";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path link = folder.path() / "link.pem";
  fs::create_symlink(pipe, link);
  const fs::path noCertificate = folder.path() / "empty.pem";
  std::ofstream(noCertificate) << "not a certificate\n";
  const struct {
    fs::path file;
    const char* fault;
  } cases[] = {
      {pipe, "not a regular file"},
      {link, "not a regular file"},
      {folder.path(), "not a regular file"},
      {folder.path() / "absent.pem", "no such file"},
      {noCertificate, "no PEM certificate in it"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(makeClientTlsContext(c.file.string(), error)) << c.file;
    EXPECT_EQ(error, "cannot load CA file " + c.file.string() + ": " + c.fault);
  }
}

}  // namespace
}  // namespace vusk::mail
