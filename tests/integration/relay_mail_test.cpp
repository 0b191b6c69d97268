// The transport against a real SMTP server (the aiosmtpd relay), over TLS
// made with certificates of this run, and the stored mail read back by
// Python's email package.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <span>
#include <filesystem>
#include <ostream>
#include <fstream>
#include <random>
#include <stdexcept>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mail/mime/attachment_file.h"
#include "mail/smtp/smtp_connection.h"
#include "support/relay_fixture.h"
#include "support/text_encoding.h"
#include "support/temp_folder.h"
#include "support/test_certificates.h"
#include "support/wait_until.h"
#include "wording/describe.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using vusk::mail::loadAttachmentFile;
using vusk::mail::MailAttachment;
using vusk::mail::MailRequest;
using vusk::mail::SmtpConnection;
using vusk::mail::SmtpOutcome;
using vusk::mail::TlsMode;
using vusk::mail::TlsSettings;
using vusk::test::RelayOptions;
using vusk::test::RelayTls;
using vusk::test::StoredMessage;
using vusk::test::TempFolder;
using vusk::test::TestRelay;
namespace wording = vusk::wording;

// Generous: these tests are about what arrives, not about how fast; a busy
// machine must not turn them into time-outs.
constexpr int kReplyTimeoutMs = 10000;

// The two mailboxes of kRecipientList; the relay's stored recipients are compared with them.
constexpr const char* kFirstVendor = "samples@vendor-one.test";
constexpr const char* kSecondVendor = "virus@vendor-two.test";
constexpr const char* kReplyAddress = "analyst@example.org";
// The recipient list as the window builds it: each mailbox followed by ";".
const std::string kRecipientList = std::string(kFirstVendor) + ";" + kSecondVendor + ";";

// 23 characters, 46 GBK bytes: more than one encoded word holds.
constexpr const char* kSubject = "病毒样本提交：可疑文件请尽快分析处理，谢谢合作";
// CRLF line ends in Chinese and English. The mail gets its GBK bytes; the checker gets this UTF-8
// text to compare with what it decodes.
constexpr const char* kBody =
    "您好！\r\n附件是一个可疑文件，压缩包密码是 infected。\r\n"
    "Hello, the attached archive holds a suspicious file.\r\n";

// The program's texts are GBK bytes; the tests keep theirs readable in UTF-8.
std::string toGbk(const std::string& utf8) { return vusk::test::encodeUtf8As("GBK", utf8); }

// The same seed always gives the same bytes. Returns `path` so a test can create a file and name
// it in one line.
std::filesystem::path writeRandomFile(const std::filesystem::path& path, std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Runs the Python checker on the stored .eml file with `arguments`. Gives "ok" on exit code 0,
// else the checker's output, so a failing EXPECT_EQ shows what the checker found.
std::string checkEml(const StoredMessage& message, const std::vector<std::string>& arguments) {
  const auto result = vusk::test::runPythonChecker(VUSK_CHECK_EML_SCRIPT, message.emlFile, arguments);
  return result.exitCode == 0 ? std::string("ok") : result.output;
}

// The client's TLS mode and the relay's, paired so each side expects the same handshake.
struct TlsCase {
  const char* name;
  TlsMode clientMode;
  RelayTls relayMode;
};

// Lets gtest print a case by its name.
void PrintTo(const TlsCase& tlsCase, std::ostream* out) { *out << tlsCase.name; }

// Each test of this suite runs over STARTTLS and over implicit TLS.
class RelayOverTls : public testing::TestWithParam<TlsCase> {
 protected:
  // Only the TLS mode is set; every other option keeps its default.
  RelayOptions relayOptions() const {
    RelayOptions options;
    options.tls = GetParam().relayMode;
    return options;
  }

  // Trusts this run's CA file, so verification does not depend on the machine's trust store.
  TlsSettings clientTls(const TestRelay& relay) const { return {GetParam().clientMode, relay.caFile().string()}; }

  // Connects to "localhost", the name the relay's certificate is checked against, and returns only
  // whether the log-in succeeded; the details stay on `connection`.
  bool connect(SmtpConnection& connection, const TestRelay& relay, const std::string& password) const {
    return connection.connectSmtpServer(clientTls(relay), "localhost", relay.port(), relay.user(), password,
                                        kReplyTimeoutMs)
        .succeeded();
  }

  // A temporary folder for the attachment files of each test.
  TempFolder files_{"vusk-attachments"};
};

// The files as a mail's attachments, read now.
std::vector<MailAttachment> attachmentsOf(std::initializer_list<std::filesystem::path> files) {
  // Loads each file at once; a file that cannot be read throws, so the test fails instead of
  // sending a mail without it.
  std::vector<MailAttachment> attachments;
  for (const auto& file : files) {
    auto loaded = loadAttachmentFile(file.string());
    if (!loaded) throw std::runtime_error("cannot read " + file.string());
    attachments.push_back(std::move(*loaded));
  }
  return attachments;
}

// Sends and gives the reason as the user reads it (empty when sent).
std::string send(SmtpConnection& connection, MailRequest request) {
  // Empty when sent, else the reason as describe words it.
  return wording::describe(connection.sendMail(std::move(request)));
}

// Three attachments: one of 3 MiB plus a byte, one with a blank in its name, one with a Chinese
// name. The stored mail is checked for sender, both recipients in list order, TLS, the login and,
// by the checker, every header, the body and each attachment's bytes.
TEST_P(RelayOverTls, DeliversChineseMailWithAttachmentsToEveryRecipient) {
  TestRelay relay(relayOptions());
  const auto sample = writeRandomFile(files_.path() / "sample.zip", 3 * 1024 * 1024 + 1, 1);
  const auto blanks = writeRandomFile(files_.path() / "my file.zip", 1000, 2);
  // A multiple of 57 bytes: its base64 ends with an empty line.
  const auto chinese = writeRandomFile(files_.path() / "样本 1.zip", 57 * 10, 3);

  SmtpConnection connection;
  ASSERT_TRUE(connect(connection, relay, relay.password())) << connection.lastDetail() << "\n" << relay.output();
  EXPECT_EQ(send(connection, {.subject = toGbk(kSubject), .body = toGbk(kBody), .to = kRecipientList,
                              .sender = relay.user(), .replyTo = kReplyAddress,
                              .attachments = attachmentsOf({sample, blanks, chinese})}),
            "");
  connection.disconnectSmtpServer();

  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 1u);
  const StoredMessage& message = messages.front();
  EXPECT_EQ(message.mailFrom, relay.user());
  EXPECT_THAT(message.recipients, ElementsAre(kFirstVendor, kSecondVendor));
  EXPECT_TRUE(message.tls);
  EXPECT_EQ(message.login, relay.user());
  EXPECT_EQ(checkEml(message, {"--from", relay.user(), "--to", kFirstVendor, "--to", kSecondVendor, "--reply-to",
                               kReplyAddress, "--subject", kSubject, "--charset", "gb2312", "--body", kBody,
                               "--attachment", "sample.zip", sample.string(), "--attachment", "my file.zip",
                               blanks.string(), "--attachment", "样本 1.zip", chinese.string()}),
            "ok");
}

// The relay logs "auth-refused" and never "auth-accepted"; the connection is left unconnected and
// no MAIL follows.
TEST_P(RelayOverTls, WrongPasswordFailsTheLogIn) {
  TestRelay relay(relayOptions());
  SmtpConnection connection;
  EXPECT_FALSE(connect(connection, relay, "not-the-password"));
  EXPECT_FALSE(connection.connected());
  EXPECT_TRUE(relay.received("auth-refused"));
  EXPECT_FALSE(relay.received("auth-accepted"));
  EXPECT_FALSE(relay.received("MAIL"));
}

// Passwords as long as API keys and longer log in with either mechanism:
// each response goes as one line, however long its base64.
TEST_P(RelayOverTls, LongPasswordsLogInWithLoginAndWithPlain) {
  // 57 bytes are exactly 76 base64 characters and 58 give 80; 69, 90 and 1,000 go further. Each
  // length is tried with each mechanism, each on a relay of its own.
  for (const std::string mechanism : {"LOGIN", "PLAIN"}) {
    for (const std::size_t length : {57u, 58u, 69u, 90u, 1000u}) {
      SCOPED_TRACE(mechanism + " " + std::to_string(length));
      RelayOptions options = relayOptions();
      options.authMechanisms = mechanism;
      options.password = std::string(length, 'p');
      // Every seventh character becomes a capital so the password is not one letter repeated:
      // index 0 is 'A', 7 is 'H', 28 is 'C' (28 % 26 is 2).
      for (std::size_t i = 0; i < length; i += 7) options.password[i] = static_cast<char>('A' + i % 26);
      TestRelay relay(options);
      SmtpConnection connection;
      ASSERT_TRUE(connect(connection, relay, relay.password())) << wording::describe(connection.lastOutcome());
      EXPECT_TRUE(relay.received("auth-accepted"));
      // A mail after the log-in shows the session works, not only that AUTH was accepted.
      EXPECT_EQ(wording::describe(connection.sendMail({.subject = "s", .body = "b", .to = "v@vendor.test",
                                                      .sender = relay.user()})),
                "");
      EXPECT_TRUE(connection.disconnectSmtpServer());
    }
  }
}

// The certificate names only otherhost.invalid while the client connects to localhost: the log-in
// fails with a detail about the certificate and the relay never hears AUTH.
TEST_P(RelayOverTls, CertificateForAnotherHostFailsTheLogInBeforeAnyCredential) {
  RelayOptions options = relayOptions();
  options.certificateNames = {"otherhost.invalid"};
  TestRelay relay(options);
  SmtpConnection connection;
  EXPECT_FALSE(connect(connection, relay, relay.password()));
  EXPECT_FALSE(connection.connected());
  EXPECT_THAT(connection.lastDetail(), HasSubstr("certificate"));
  EXPECT_FALSE(relay.received("AUTH"));
  EXPECT_FALSE(relay.received("MAIL"));
}

// Two sends on one connection, each with its own file and recipient. One stored session proves the
// connection was reused; the checker proves each mail holds only its own attachment and, with an
// empty replyTo, no Reply-To.
TEST_P(RelayOverTls, MessagesInARowCarryOnlyTheirOwnAttachment) {
  TestRelay relay(relayOptions());
  const auto first = writeRandomFile(files_.path() / "first.zip", 200 * 1024, 4);
  const auto second = writeRandomFile(files_.path() / "second.zip", 300 * 1024, 5);
  const std::string subject = toGbk(kSubject);
  const std::string body = toGbk(kBody);

  SmtpConnection connection;
  ASSERT_TRUE(connect(connection, relay, relay.password())) << connection.lastDetail() << "\n" << relay.output();
  EXPECT_EQ(send(connection, {.subject = subject, .body = body, .to = kFirstVendor, .sender = relay.user(),
                              .replyTo = "", .attachments = attachmentsOf({first})}),
            "");
  EXPECT_EQ(send(connection, {.subject = subject, .body = body, .to = kSecondVendor, .sender = relay.user(),
                              .replyTo = "", .attachments = attachmentsOf({second})}),
            "");
  connection.disconnectSmtpServer();

  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(relay.sessions().size(), 1u) << "both messages should travel on the one connection";
  EXPECT_THAT(messages[0].recipients, ElementsAre(kFirstVendor));
  EXPECT_THAT(messages[1].recipients, ElementsAre(kSecondVendor));
  EXPECT_EQ(checkEml(messages[0], {"--no-reply-to", "--attachment", "first.zip", first.string()}), "ok");
  EXPECT_EQ(checkEml(messages[1], {"--no-reply-to", "--attachment", "second.zip", second.string()}), "ok");
}

// A file read while the data goes out, found changed once part of it has
// gone: the data is left without its end and the connection closed, and
// the server keeps nothing of it. The next send opens a new session.
TEST_P(RelayOverTls, AFileFoundChangedInTheDataLeavesTheRelayNothing) {
  // The file's bytes are read here only for the second send; the first send's reader copies from
  // this string.
  TestRelay relay(relayOptions());
  const auto sample = writeRandomFile(files_.path() / "sample.zip", 3 * 1024 * 1024 + 1, 7);
  std::ifstream stream(sample, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());

  SmtpConnection connection;
  ASSERT_TRUE(connect(connection, relay, relay.password())) << connection.lastDetail() << "\n" << relay.output();
  // The content is built next, as a reader over the file's size.
  MailAttachment changing{.name = "sample.zip", .fileName = "sample.zip", .content = nullptr};
  // The reader fills the first MiB, reports it as read, then waits up to ten seconds for the relay
  // to log DATA before returning changedWhileRead. The wait puts the problem inside the data
  // phase.
  changing.content = std::make_shared<const vusk::mail::AttachmentContent>(
      bytes.size(), [&](std::span<char> block, const vusk::platform::ReadProgress& progress) {
        const std::size_t firstPart = 1024 * 1024;
        std::copy_n(bytes.data(), firstPart, block.data());
        progress(firstPart);
        vusk::test::waitUntil([&] { return relay.received("DATA"); }, std::chrono::seconds(10));
        return std::optional(vusk::platform::FileProblem::changedWhileRead);
      });
  const SmtpOutcome outcome = connection.sendMail(
      {.subject = "sample", .body = "body", .to = kFirstVendor, .sender = relay.user(), .attachments = {changing}});
  // The outcome is attachmentUnreadable, the relay did reach DATA, and no message was stored.
  EXPECT_EQ(outcome.kind, SmtpOutcome::Kind::attachmentUnreadable);
  EXPECT_TRUE(relay.received("DATA"));
  EXPECT_TRUE(relay.messages().empty());

  // The same SmtpConnection sends again; two stored sessions show it opened a new session for this
  // send.
  EXPECT_EQ(send(connection, {.subject = "sample", .body = "body", .to = kFirstVendor, .sender = relay.user(),
                              .replyTo = "", .attachments = attachmentsOf({sample})}),
            "");
  connection.disconnectSmtpServer();
  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(relay.sessions().size(), 2u);
  EXPECT_EQ(checkEml(messages[0], {"--no-reply-to", "--attachment", "sample.zip", sample.string()}), "ok");
}

// The relay refuses the second of the two recipients.
TEST_P(RelayOverTls, RefusedRecipientSendsNothingAndReportsTheServersText) {
  RelayOptions options = relayOptions();
  options.refusedRecipients = {kSecondVendor};
  TestRelay relay(options);
  SmtpConnection connection;
  ASSERT_TRUE(connect(connection, relay, relay.password())) << connection.lastDetail() << "\n" << relay.output();

  const SmtpOutcome refused =
      connection.sendMail({.subject = "Sample", .body = "body", .to = kRecipientList, .sender = relay.user()});
  // serverRefused, with the server's own text for the refused mailbox. The connection stays up
  // after RSET and nothing is stored.
  EXPECT_EQ(refused.kind, SmtpOutcome::Kind::serverRefused);
  EXPECT_THAT(wording::describe(refused), HasSubstr(std::string("<") + kSecondVendor + ">: Recipient address rejected"));
  EXPECT_TRUE(connection.connected());
  EXPECT_TRUE(relay.received("RSET"));
  EXPECT_TRUE(relay.messages().empty());

  // The session is still good for the next message.
  EXPECT_EQ(send(connection, {.subject = "Sample", .body = "body", .to = kFirstVendor, .sender = relay.user()}), "");
  EXPECT_EQ(relay.messages().size(), 1u);
}

// A pipe named as CA file would block the handshake until a writer came.
TEST_P(RelayOverTls, PipeAsCaFileFailsTheLogInBeforeAnyCredential) {
  TestRelay relay(relayOptions());
  const auto pipe = files_.path() / "ca.pem";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  SmtpConnection connection;
  EXPECT_FALSE(connection.connectSmtpServer({GetParam().clientMode, pipe.string()}, "localhost", relay.port(),
                                            relay.user(), relay.password(), kReplyTimeoutMs));
  EXPECT_FALSE(connection.connected());
  EXPECT_THAT(connection.lastDetail(), HasSubstr("not a regular file"));
  EXPECT_FALSE(relay.received("AUTH"));
}

// Every TEST_P of RelayOverTls runs once per mode, named "starttls" or "implicit".
INSTANTIATE_TEST_SUITE_P(Modes, RelayOverTls,
                         testing::Values(TlsCase{"starttls", TlsMode::starttls, RelayTls::starttls},
                                         TlsCase{"implicit", TlsMode::implicit, RelayTls::implicit}),
                         [](const testing::TestParamInfo<TlsCase>& info) { return std::string(info.param.name); });

// Sets an environment variable until the end of the scope.
class ScopedVariable {
 public:
  // Saves any value the variable had, so the destructor restores it, or unsets the variable if it
  // had none.
  ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* before = std::getenv(name_.c_str())) before_ = before;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (before_) ::setenv(name_.c_str(), before_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  // Not copyable, so each variable is restored or unset only once.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

enum class StoreLayout {
  hashedFolder,  // the authority's certificate in a hashed folder; no bundle
  bundleOnly,    // in the bundle file; the folder holds no hashed names
};

// A private copy of a system store in `folder`, holding `authority` alone,
// with OpenSSL pointed at it for the scope through SSL_CERT_DIR and
// SSL_CERT_FILE, the variables that move its default places.
class PrivateSystemStore {
 public:
  // Builds the store in `folder`, either as a hashed certs folder or as a single bundle file, then
  // points the two variables at it.
  PrivateSystemStore(const std::filesystem::path& folder, const std::filesystem::path& authority,
                     StoreLayout layout)
      : certificates_(folder / "certs"), bundle_(folder / "ca-certificates.crt") {
    std::filesystem::create_directories(certificates_);
    if (layout == StoreLayout::hashedFolder) {
      // openssl rehash adds the hashed names OpenSSL looks certificates up by; a failure throws
      // with its output. In this layout the bundle file is never created.
      std::filesystem::copy_file(authority, certificates_ / "test-ca.pem");
      const auto rehash = vusk::test::runProgram({"openssl", "rehash", certificates_.string()});
      if (rehash.exitCode != 0) throw std::runtime_error("openssl rehash failed:\n" + rehash.output);
    } else {
      std::filesystem::copy_file(authority, bundle_);
      // Keeps the folder non-empty but with no hashed name, so only the bundle can hold the
      // authority.
      std::ofstream(certificates_ / "README") << "no hashed names here\n";
    }
  }

 private:
  std::filesystem::path certificates_;
  std::filesystem::path bundle_;
  // Initialized after certificates_ and bundle_ because declared after them; declared above them,
  // they would set the variables from empty paths. Being destroyed first, they restore the
  // environment when the store goes.
  ScopedVariable folderVariable_{"SSL_CERT_DIR", certificates_.string()};
  ScopedVariable bundleVariable_{"SSL_CERT_FILE", bundle_.string()};
};

// A log-in over a certificate the store trusts goes through; over one it
// does not, it fails as a TLS failure about the certificate, before any
// credential.
void expectTrusted(bool trusted, const SmtpOutcome& outcome, const SmtpConnection& connection,
                   const TestRelay& relay) {
  // Trusted: the log-in succeeds and the relay accepts the credentials.
  if (trusted) {
    EXPECT_TRUE(outcome.succeeded()) << connection.lastDetail() << "\n" << relay.output();
    EXPECT_TRUE(relay.received("auth-accepted"));
    return;
  }
  // Not trusted: secureChannelFailed with a detail about the certificate, no connection and no
  // AUTH.
  EXPECT_EQ(outcome.kind, SmtpOutcome::Kind::secureChannelFailed) << connection.lastDetail();
  EXPECT_THAT(connection.lastDetail(), HasSubstr("certificate"));
  EXPECT_FALSE(connection.connected());
  EXPECT_FALSE(relay.received("AUTH"));
}

// The system's trust store: the hashed folder where it holds hashed names,
// the bundle file otherwise. Either way a certificate that is expired, for
// another name or from an authority the store does not hold is refused
// before any credential.
TEST(SystemTrustStore, TrustsOnlyWhatTheStoreHoldsForAValidCertificateOfTheHost) {
  // Each row names a store layout, which authority the store holds, whether the relay's
  // certificate is expired, the name it certifies and whether the log-in must succeed.
  enum class Holds { relayAuthority, otherAuthority };
  const struct {
    const char* name;
    StoreLayout layout;
    Holds holds;
    bool expired;
    const char* certifiedName;
    bool trusted;
  } cases[] = {
      {"the authority in the hashed folder", StoreLayout::hashedFolder, Holds::relayAuthority, false, "localhost",
       true},
      {"the authority in the bundle, no hashed names", StoreLayout::bundleOnly, Holds::relayAuthority, false,
       "localhost", true},
      {"another authority in the hashed folder", StoreLayout::hashedFolder, Holds::otherAuthority, false,
       "localhost", false},
      {"another authority in the bundle", StoreLayout::bundleOnly, Holds::otherAuthority, false, "localhost",
       false},
      {"expired, the authority in the hashed folder", StoreLayout::hashedFolder, Holds::relayAuthority, true,
       "localhost", false},
      {"expired, the authority in the bundle", StoreLayout::bundleOnly, Holds::relayAuthority, true, "localhost",
       false},
      {"another host's name, the authority in the hashed folder", StoreLayout::hashedFolder,
       Holds::relayAuthority, false, "otherhost.invalid", false},
  };
  // Each case gets its own relay, folder and store; the store's destructor at the end of the case
  // restores both variables.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelayOptions options;
    options.certificateNames = {c.certifiedName};
    options.expiredCertificate = c.expired;
    TestRelay relay(options);
    TempFolder folder("vusk-trust-store");
    std::filesystem::path authority = relay.caFile();
    // Created only for the other-authority rows, in the case's folder; the optional keeps it alive
    // while the store is copied from it.
    std::optional<vusk::test::TestCertificateAuthority> other;
    if (c.holds == Holds::otherAuthority) authority = other.emplace(folder.path()).certificateFile();
    const PrivateSystemStore store(folder.path(), authority, c.layout);

    SmtpConnection connection;
    // No CA file, so only the private system store decides.
    const SmtpOutcome outcome = connection.connectSmtpServer({TlsMode::starttls, ""}, "localhost", relay.port(),
                                                             relay.user(), relay.password(), kReplyTimeoutMs);
    expectTrusted(c.trusted, outcome, connection, relay);
  }
}

// A bundle the environment names is trusted beside the hashed folder, as
// OpenSSL's own defaults trust it (how an organisation adds its authority
// for one program); still no other name. And a store file that is a pipe
// never holds the log-in up: it is refused as no certificate, at once.
TEST(SystemTrustStore, ANamedBundleIsTrustedBesideTheFolderAndPipesNeverBlock) {
  // Each row names how the folder and bundle are laid out, the name the certificate holds and
  // whether the log-in must succeed.
  enum class Layout { bundleBesideOtherFolder, pipeAtTheIssuersHash, pipeAsBundle };
  const struct {
    const char* name;
    Layout layout;
    const char* certifiedName;
    bool trusted;
  } cases[] = {
      {"the authority in the named bundle, another in the folder", Layout::bundleBesideOtherFolder, "localhost",
       true},
      {"the named bundle's authority, another host's name", Layout::bundleBesideOtherFolder, "otherhost.invalid",
       false},
      {"a pipe at the issuer's hash in the folder", Layout::pipeAtTheIssuersHash, "localhost", false},
      {"a pipe as the bundle, no hashed names", Layout::pipeAsBundle, "localhost", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RelayOptions options;
    options.certificateNames = {c.certifiedName};
    TestRelay relay(options);
    TempFolder folder("vusk-trust-store");
    const std::filesystem::path certificates = folder.path() / "certs";
    const std::filesystem::path bundle = folder.path() / "bundle.pem";
    std::filesystem::create_directories(certificates);
    // Every layout starts with another authority in the folder, which cannot vouch for the relay.
    const vusk::test::TestCertificateAuthority other(folder.path(), "Another test CA");
    std::filesystem::copy_file(other.certificateFile(), certificates / "other-ca.pem");
    switch (c.layout) {
      case Layout::bundleBesideOtherFolder:
        std::filesystem::copy_file(relay.caFile(), bundle);
        break;
      case Layout::pipeAtTheIssuersHash: {
        // The subject hash of the relay's authority. Its first line plus ".0" is the name OpenSSL
        // looks up in a hashed folder, so a pipe sits where the issuer would be found.
        const auto hash = vusk::test::runProgram({"openssl", "x509", "-hash", "-noout", "-in", relay.caFile().string()});
        ASSERT_EQ(hash.exitCode, 0) << hash.output;
        const std::string name = hash.output.substr(0, hash.output.find_first_of("\r\n")) + ".0";
        ASSERT_EQ(::mkfifo((certificates / name).c_str(), 0600), 0);
        break;
      }
      case Layout::pipeAsBundle:
        // Empties the folder, so only the bundle, a pipe here, is looked at.
        std::filesystem::remove(certificates / "other-ca.pem");
        ASSERT_EQ(::mkfifo(bundle.c_str(), 0600), 0);
        break;
    }
    // Left out for the pipe-as-bundle layout, whose folder is empty.
    if (c.layout != Layout::pipeAsBundle) {
      const auto rehash = vusk::test::runProgram({"openssl", "rehash", certificates.string()});
      ASSERT_EQ(rehash.exitCode, 0) << rehash.output;
    }
    const ScopedVariable folderVariable("SSL_CERT_DIR", certificates.string());
    const ScopedVariable bundleVariable("SSL_CERT_FILE", bundle.string());

    SmtpConnection connection;
    // The log-in must finish within the reply timeout; a pipe that held up the handshake would
    // take it past that.
    const auto start = std::chrono::steady_clock::now();
    const SmtpOutcome outcome = connection.connectSmtpServer({TlsMode::starttls, ""}, "localhost", relay.port(),
                                                             relay.user(), relay.password(), kReplyTimeoutMs);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kReplyTimeoutMs));
    expectTrusted(c.trusted, outcome, connection, relay);
  }
}

// The CA file is trusted beside the system store, and is held to the same
// checks: an expired certificate of its authority is refused.
TEST(SystemTrustStore, CaFileAuthorityStillRefusesAnExpiredCertificate) {
  // An expired certificate checked against the CA file given explicitly: secureChannelFailed with
  // "certificate has expired" and no AUTH.
  RelayOptions options;
  options.expiredCertificate = true;
  TestRelay relay(options);
  SmtpConnection connection;
  const SmtpOutcome outcome =
      connection.connectSmtpServer({TlsMode::starttls, relay.caFile().string()}, "localhost", relay.port(),
                                   relay.user(), relay.password(), kReplyTimeoutMs);
  EXPECT_EQ(outcome.kind, SmtpOutcome::Kind::secureChannelFailed);
  EXPECT_THAT(connection.lastDetail(), HasSubstr("certificate has expired"));
  EXPECT_FALSE(relay.received("AUTH"));
}

// The relay offers no STARTTLS: after EHLO the client gives up, unconnected, and never sends AUTH.
TEST(RelayWithoutTls, StarttlsClientRefusesARelayWithoutStarttlsAndSendsNoCredential) {
  RelayOptions options;
  options.tls = RelayTls::plain;  // offers AUTH in the clear, but no STARTTLS
  TestRelay relay(options);
  SmtpConnection connection;
  EXPECT_FALSE(connection.connectSmtpServer({TlsMode::starttls, ""}, relay.host(), relay.port(), relay.user(),
                                            relay.password(), kReplyTimeoutMs));
  EXPECT_FALSE(connection.connected());
  EXPECT_TRUE(relay.received("EHLO"));
  EXPECT_FALSE(relay.received("AUTH"));
}

// TlsMode::none logs in and sends over the clear channel; the stored message shows no TLS, the
// login and an intact subject, body and attachment.
TEST(RelayWithoutTls, PlainModeLogsInAndSends) {
  RelayOptions options;
  options.tls = RelayTls::plain;
  TestRelay relay(options);
  TempFolder files("vusk-attachments");
  const auto sample = writeRandomFile(files.path() / "sample.zip", 64 * 1024, 6);

  SmtpConnection connection;
  ASSERT_TRUE(connection.connectSmtpServer({TlsMode::none, ""}, relay.host(), relay.port(), relay.user(),
                                           relay.password(), kReplyTimeoutMs))
      << wording::describe(connection.lastOutcome()) << "\n" << relay.output();
  EXPECT_EQ(send(connection, {.subject = toGbk(kSubject), .body = toGbk(kBody), .to = kRecipientList,
                              .sender = relay.user(), .replyTo = kReplyAddress, .attachments = attachmentsOf({sample})}),
            "");

  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(messages[0].tls);
  EXPECT_EQ(messages[0].login, relay.user());
  EXPECT_TRUE(relay.received("auth-accepted"));
  EXPECT_EQ(checkEml(messages[0], {"--subject", kSubject, "--body", kBody, "--attachment", "sample.zip",
                                   sample.string()}),
            "ok");
}

// The relay refuses a line of more than 1,000 characters, as servers do: many
// recipients and a very long reply address arrive only folded, and Python's
// parser reads back the very mailboxes and name that were given.
TEST(RelayWithoutTls, LongAddressFieldsArriveFoldedAndReadBack) {
  // 60 copies of the two-mailbox list give 120 recipients, each pair expected by the checker in
  // order.
  RelayOptions options;
  options.tls = RelayTls::plain;
  TestRelay relay(options);
  std::string recipients;
  std::vector<std::string> expectedTo;
  for (int round = 0; round < 60; ++round) {
    recipients += kRecipientList;
    for (const char* vendor : {kFirstVendor, kSecondVendor}) {
      expectedTo.push_back("--to");
      expectedTo.push_back(vendor);
    }
  }
  std::string words;
  // "Analyst0 Analyst1 ..." with a blank between words, grown until it reaches at least 3,000
  // characters.
  for (int word = 0; words.size() < 3000; ++word) words += (words.empty() ? "" : " ") + ("Analyst" + std::to_string(word));
  std::string chinese;  // 中 a thousand times
  for (int i = 0; i < 1000; ++i) chinese += "中";
  // Three reply names of at least 3,000 characters: words with blanks, one word without a blank,
  // and 1,000 Chinese characters.
  const std::vector<std::string> replyNames = {words, std::string(3000, 'x'), chinese};

  SmtpConnection connection;
  ASSERT_TRUE(connection.connectSmtpServer({TlsMode::none, ""}, relay.host(), relay.port(), relay.user(),
                                           relay.password(), kReplyTimeoutMs))
      << wording::describe(connection.lastOutcome()) << "\n" << relay.output();
  for (const auto& name : replyNames) {
    // Each name in GBK, followed by the address in angles.
    const std::string replyTo = toGbk(name) + " <" + kReplyAddress + ">";
    EXPECT_EQ(send(connection, {.subject = toGbk(kSubject), .body = toGbk(kBody), .to = recipients,
                                .sender = relay.user(), .replyTo = replyTo}),
              "")
        << name.substr(0, 20);
  }

  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), replyNames.size());
  for (std::size_t index = 0; index < messages.size(); ++index) {
    SCOPED_TRACE(replyNames[index].substr(0, 20));
    EXPECT_EQ(messages[index].recipients.size(), 120u);
    const std::string content = messages[index].content();
    std::size_t longest = 0;
    // Measures each CRLF-ended line: a line starting at 0 with its CRLF at 500 has length 500.
    // None may pass 998 characters.
    for (std::size_t at = 0, end; (end = content.find("\r\n", at)) != std::string::npos; at = end + 2)
      longest = std::max(longest, end - at);
    EXPECT_LE(longest, 998u);
    std::vector<std::string> arguments = expectedTo;
    // The checker must read back the address and the full reply name.
    for (const std::string& argument : {std::string("--reply-to"), std::string(kReplyAddress),
                                        std::string("--reply-to-name"), replyNames[index]})
      arguments.push_back(argument);
    EXPECT_EQ(checkEml(messages[index], arguments), "ok");
  }
}

}  // namespace

namespace {

// SIZE (RFC 1870): a server that names its limit hears the message's size
// with MAIL FROM, and one too large is not begun at all.
struct SizeCase {
  const char* name;
  // The relay's SIZE limit in bytes.
  std::uint64_t relayLimit;  // 0: the relay offers no SIZE
  SmtpOutcome::Kind kind;
  // Whether MAIL FROM must carry SIZE=.
  bool sizeDeclared;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class RelaySize : public testing::TestWithParam<SizeCase> {};

// A 30,000-byte file. With a 20,000-byte limit the send is refused before MAIL; with 40,000,000 it
// is sent with SIZE=; without SIZE it is sent with no MAIL option.
TEST_P(RelaySize, DecidesBeforeAnythingIsUploaded) {
  RelayOptions options;
  options.tls = RelayTls::plain;
  options.maxMessageBytes = GetParam().relayLimit;
  TestRelay relay(options);
  TempFolder files("vusk-size");
  const auto sample = writeRandomFile(files.path() / "sample.zip", 30'000, 7);

  SmtpConnection connection;
  ASSERT_TRUE(connection.connectSmtpServer({TlsMode::none, ""}, relay.host(), relay.port(), relay.user(),
                                           relay.password(), kReplyTimeoutMs))
      << relay.output();
  const SmtpOutcome outcome = connection.sendMail({.subject = "Sample", .body = "body", .to = kFirstVendor,
                                                   .sender = relay.user(), .attachments = attachmentsOf({sample})});
  EXPECT_EQ(outcome.kind, GetParam().kind) << wording::describe(outcome);
  connection.disconnectSmtpServer();

  const auto messages = relay.messages();
  if (GetParam().kind == SmtpOutcome::Kind::messageTooLarge) {
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(relay.received("MAIL"));
    EXPECT_FALSE(relay.received("DATA"));
    // Both sizes, in megabytes, in the words the user reads.
    EXPECT_EQ(outcome.sizeLimit, GetParam().relayLimit);
    EXPECT_GT(outcome.messageBytes, outcome.sizeLimit);
    return;
  }
  ASSERT_EQ(messages.size(), 1u);
  // The declared size is the stored content's byte count: 41,000 stored bytes must have been
  // declared as "SIZE=41000".
  const std::string declared = "SIZE=" + std::to_string(messages[0].content().size());
  if (GetParam().sizeDeclared)
    EXPECT_EQ(messages[0].mailOptions, std::vector<std::string>{declared});
  else
    EXPECT_TRUE(messages[0].mailOptions.empty());
}

INSTANTIATE_TEST_SUITE_P(Relay, RelaySize,
                         testing::Values(SizeCase{"LimitBelowTheMessage", 20'000, SmtpOutcome::Kind::messageTooLarge,
                                                  true},
                                         SizeCase{"LimitAboveTheMessage", 40'000'000, SmtpOutcome::Kind::done, true},
                                         SizeCase{"NoSizeOffered", 0, SmtpOutcome::Kind::done, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both sizes in megabytes of 1,000,000 bytes, to one decimal: 27,400,000 gives 27.4MB and
// 20,971,520 gives 21.0MB.
TEST(TooLargeForTheServer, SaysBothSizesInMegabytes) {
  const SmtpOutcome outcome{.kind = SmtpOutcome::Kind::messageTooLarge, .messageBytes = 27'400'000,
                            .sizeLimit = 20'971'520};
  EXPECT_EQ(wording::describe(outcome), toGbk("邮件大小27.4MB超过SMTP邮件服务器接受的上限21.0MB!"));
}

}  // namespace
