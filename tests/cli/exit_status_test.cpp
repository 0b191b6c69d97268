// vusk-send's exit status and what it says on standard error: 0 sent, 1 the
// log-in or the send failed, 2 bad arguments, settings or file. Each case
// runs against the real relay, which shows what did (not) reach a server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "send_fixture.h"

namespace vusk::test {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Fixture whose relay speaks SMTP without TLS; `refused` is passed to relayWith with
// RelayTls::plain, and RefusedRecipient uses it to name a mailbox whose RCPT the relay turns down.
class PlainRelayFixture : protected SendCommandFixture {
 protected:
  // The default empty list leaves the relay accepting every recipient.
  explicit PlainRelayFixture(std::vector<std::string> refused = {})
      : SendCommandFixture(relayWith(RelayTls::plain, std::move(refused))) {}
};

// Exit 2: refused before anything is sent. Arguments name files by
// placeholder: {file} a good one, {folder} a folder, {missing} no file,
// {limit} one of exactly 20,000,000 bytes, {settings} the good settings.
enum class SettingsFile { given, absentButNamed, noneAnywhere, readableByGroup, unknownKey, emptyPassword };

// One command line that must be refused with exit 2 before any connection: which settings file it
// uses, its arguments, and a piece of the expected standard error.
struct BadInputCase {
  // Used both as the generated test name and by PrintTo, so it must be a valid identifier, unique
  // within its suite.
  const char* name;
  SettingsFile settings;
  // Entries that are exactly a placeholder are swapped by argumentsOf; all others reach vusk-send
  // unchanged.
  std::vector<std::string> arguments;
  const char* says;  // on standard error
};

// Found by argument-dependent lookup, so gtest prints a failing case by its name instead of
// dumping the struct's bytes.
void PrintTo(const BadInputCase& c, std::ostream* out) { *out << c.name; }

class BadInput : public ::testing::TestWithParam<BadInputCase>, protected PlainRelayFixture {
 protected:
  // Builds the command line: the settings options chosen by `c.settings` come first, then the
  // case's arguments with each placeholder turned into its path.
  std::vector<std::string> argumentsOf(const BadInputCase& c) {
    std::vector<std::string> arguments;
    switch (c.settings) {
      case SettingsFile::given:
        // The fixture's own settings file, unchanged, so any refusal comes from the arguments.
        arguments = {"--config", settingsFile.string()};
        break;
      case SettingsFile::absentButNamed:
        // A path that is never created, so the named settings file is missing.
        arguments = {"--config", file("nowhere.conf").string()};
        break;
      case SettingsFile::noneAnywhere:
        break;  // XDG_CONFIG_HOME is a folder without vusk/vusk.conf
      case SettingsFile::readableByGroup:
        // Rewrites the good settings with mode 0640, so the file is group-readable; the expected
        // error names vusk.conf.
        writeSettingsFile(settingsFile, settingsFor(relay), 0640);
        arguments = {"--config", settingsFile.string()};
        break;
      case SettingsFile::unknownKey:
        // The temporary stream appends the unknown key, then flushes and closes at the end of this
        // statement, before runSend reads the file.
        std::ofstream(settingsFile, std::ios::app) << "colour = blue\n";
        arguments = {"--config", settingsFile.string()};
        break;
      case SettingsFile::emptyPassword: {
        // A password line without its value: a slip, not a wish for the
        // keyring's password (a file without the line asks for that).
        SettingsFields fields = settingsFor(relay);
        // Clearing the field leaves the file without its own password line, so the bare `password
        // =` from moreLines is the only one.
        fields.password.clear();
        fields.moreLines = {"password ="};
        writeSettingsFile(settingsFile, fields);
        arguments = {"--config", settingsFile.string()};
        break;
      }
    }
    // A placeholder must be the whole argument; one embedded in a longer string is passed through
    // as typed.
    for (const auto& argument : c.arguments) {
      if (argument == "{file}") {
        arguments.push_back(file("sample.zip").string());
      } else if (argument == "{folder}") {
        // The home folder exists but is no regular file; the Folder case expects "vusk-cli", which
        // appears in this path.
        arguments.push_back(home.path().string());
      } else if (argument == "{missing}") {
        // Never created, so the file is missing; the expected errors name gone.zip.
        arguments.push_back(file("gone.zip").string());
      } else if (argument == "{limit}") {
        // Created by the test body with a size of exactly 20,000,000 bytes.
        arguments.push_back(file("limit.zip").string());
      } else {
        arguments.push_back(argument);
      }
    }
    return arguments;
  }
};

TEST_P(BadInput, ExitsTwoWithAReasonAndSendsNothing) {
  const BadInputCase& c = GetParam();
  // Both files are made for every case, even those that never name them, so argumentsOf can point
  // at them.
  makeFile(file("sample.zip"), 1'000);
  // Sparse, so no 20 MB are written, yet its size is 20,000,000 bytes; the TwentyMillionBytes case
  // shows a file of exactly that size is already over the limit.
  makeSparseFile(file("limit.zip"), 20'000'000);

  // runSend rather than send, so whether --config appears at all is decided only by argumentsOf.
  const SendResult result = runSend(argumentsOf(c), home.path());

  EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
  EXPECT_EQ(result.out, "");
  // Every refusal starts with the program's name.
  EXPECT_THAT(result.err, StartsWith("vusk-send: "));
  EXPECT_THAT(result.err, HasSubstr(c.says));
  EXPECT_THAT(result.err, Not(HasSubstr(relay.password())));
  // No session at all: the refusal came before even a connection reached the relay.
  EXPECT_TRUE(relay.sessions().empty()) << "the relay was contacted";
}

// Each suite names its cases by `name`; names are joined to the suite prefix, so they must not
// repeat within one instantiation.
INSTANTIATE_TEST_SUITE_P(
    Arguments, BadInput,
    ::testing::Values(BadInputCase{"NoFile", SettingsFile::given, {"--vendors", "1"}, "no FILE given"},
                      BadInputCase{"TwoFiles", SettingsFile::given, {"{file}", "{file}"}, "one FILE"},
                      BadInputCase{"UnknownOption", SettingsFile::given, {"--fast", "{file}"}, "--fast"},
                      BadInputCase{"OptionWithoutValue", SettingsFile::given, {"{file}", "--vendors"}, "--vendors"},
                      BadInputCase{"UnknownKind", SettingsFile::given, {"--kind", "virus", "{file}"}, "virus"},
                      BadInputCase{"VendorRowZero", SettingsFile::given, {"--vendors", "0", "{file}"}, "\"0\""},
                      BadInputCase{"VendorRowSeventeen", SettingsFile::given, {"--vendors", "1,17", "{file}"},
                                   "\"17\""},
                      BadInputCase{"EmptyVendorItem", SettingsFile::given, {"--vendors", "1,,2", "{file}"},
                                   "--vendors"},
                      BadInputCase{"VendorNotANumber", SettingsFile::given, {"--vendors", "one", "{file}"},
                                   "\"one\""},
                      BadInputCase{"StorePasswordWithAFile", SettingsFile::given, {"--store-password", "{file}"},
                                   "--store-password sends nothing"},
                      BadInputCase{"SetupWithAFile", SettingsFile::given, {"--setup", "{file}"},
                                   "--setup sends nothing"},
                      BadInputCase{"SetupWithStorePassword", SettingsFile::given, {"--setup", "--store-password"},
                                   "--setup is a task of its own"},
                      BadInputCase{"ProvidersWithoutSetup", SettingsFile::given, {"--providers", "{missing}", "{file}"},
                                   "--providers is for --setup"},
                      BadInputCase{"SetupWithUnreadableProviders", SettingsFile::given,
                                   {"--setup", "--providers", "{missing}"}, "gone.zip: cannot be read as a provider table"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Settings, BadInput,
    ::testing::Values(
        BadInputCase{"NamedFileMissing", SettingsFile::absentButNamed, {"{file}"}, "nowhere.conf"},
        BadInputCase{"NoneFound", SettingsFile::noneAnywhere, {"{file}"}, "no settings file"},
        BadInputCase{"ReadableByGroup", SettingsFile::readableByGroup, {"{file}"}, "vusk.conf"},
        BadInputCase{"UnknownKey", SettingsFile::unknownKey, {"{file}"}, "unknown key"},
        BadInputCase{"EmptyPassword", SettingsFile::emptyPassword, {"{file}"}, "missing password (the value is empty)"}),
    [](const auto& info) { return std::string(info.param.name); });

// OpensButCannotBeRead uses a path outside the placeholders, so it is passed through as written.
INSTANTIATE_TEST_SUITE_P(Files, BadInput,
                         ::testing::Values(BadInputCase{"Missing", SettingsFile::given, {"{missing}"}, "gone.zip"},
                                           BadInputCase{"Folder", SettingsFile::given, {"{folder}"}, "vusk-cli"},
                                           BadInputCase{"TwentyMillionBytes", SettingsFile::given, {"{limit}"},
                                                        "超过大小，不得大于20mb"},
                                           // A regular file that opens but gives an error when
                                           // read, even to root: found before the log-in.
                                           BadInputCase{"OpensButCannotBeRead", SettingsFile::given,
                                                        {"/proc/self/mem"}, "/proc/self/mem: 读取文件失败!"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reply address: one address without control characters, of at most
// 254 characters, or no log-in is tried.
INSTANTIATE_TEST_SUITE_P(
    ReplyAddresses, BadInput,
    ::testing::Values(
        BadInputCase{"ListWithComma", SettingsFile::given, {"--reply-to", "a@b.test, c@d.test", "{file}"},
                     "--reply-to: 回复地址只能填写一个 请不要用逗号或分号隔开多个地址"},
        BadInputCase{"ListWithSemicolon", SettingsFile::given, {"--reply-to", "a@b.test;c@d.test", "{file}"},
                     "回复地址只能填写一个"},
        BadInputCase{"StartOfHeading", SettingsFile::given, {"--reply-to", "me\x01@user.test", "{file}"},
                     "--reply-to: 回复地址含有控制字符 请重新填写"},
        BadInputCase{"HeaderAfterLineFeed", SettingsFile::given,
                     {"--reply-to", "me@user.test\nBcc: all@elsewhere.test", "{file}"}, "回复地址含有控制字符"},
        BadInputCase{"Escape", SettingsFile::given, {"--reply-to", "\x1b[2J\x07Me <me@user.test>", "{file}"},
                     "回复地址含有控制字符"},
        BadInputCase{"AddressOf255Characters", SettingsFile::given,
                     {"--reply-to", std::string(243, 'a') + "@example.org", "{file}"},
                     "--reply-to: 回复地址过长，不得超过254个字符"},
        BadInputCase{"AddressOf255CharactersInAngles", SettingsFile::given,
                     {"--reply-to", "Me <" + std::string(243, 'a') + "@example.org>", "{file}"}, "回复地址过长"}),
    [](const auto& info) { return std::string(info.param.name); });

// A settings value that is refused: exit 2, naming the line and the key,
// never the value (it may be the password), and no connection.
struct BadValueCase {
  // Shown in the test name and by PrintTo.
  const char* name;
  // Edits the relay's good settings in place; a plain function pointer, so each case's captureless
  // lambda converts to it.
  void (*change)(SettingsFields&);
  // A piece of the expected standard error, which names the key but never the value.
  const char* says;
};

// Lets gtest print the case by its name rather than by the function pointer's bytes.
void PrintTo(const BadValueCase& c, std::ostream* out) { *out << c.name; }

class BadSettingsValue : public ::testing::TestWithParam<BadValueCase>, protected PlainRelayFixture {};

TEST_P(BadSettingsValue, ExitsTwoNamingTheLineAndConnectsNowhere) {
  const BadValueCase& c = GetParam();
  makeFile(file("sample.zip"), 1'000);
  // Starting from the relay's working settings leaves the one changed field as the only fault.
  SettingsFields fields = settingsFor(relay);
  c.change(fields);
  writeSettingsFile(settingsFile, fields);

  const SendResult result = send({"--vendors", "1", file("sample.zip").string()});

  EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
  EXPECT_EQ(result.out, "");
  // The message names the settings file and then a line, so the user can find the bad value.
  EXPECT_THAT(result.err, StartsWith("vusk-send: " + settingsFile.string() + ": line "));
  EXPECT_THAT(result.err, HasSubstr(c.says));
  EXPECT_THAT(result.err, Not(HasSubstr(relay.password())));
  // An echoed value would breach this: the host in HostOfSixtyThousandCharacters alone is 60,000
  // bytes.
  EXPECT_LT(result.err.size(), 300u) << "a value was echoed";
  EXPECT_TRUE(relay.sessions().empty()) << "the relay was contacted";
}

// HostCutAtNul builds its suffix with an explicit length of 14, the NUL plus the 13 characters of
// ".evil.example", since the literal alone would stop at the NUL and add nothing.
INSTANTIATE_TEST_SUITE_P(
    Values, BadSettingsValue,
    ::testing::Values(
        // What stands before the NUL is the relay itself: cut there, the
        // mail would go to it.
        BadValueCase{"HostCutAtNul", [](SettingsFields& f) { f.host += std::string("\0.evil.example", 14); },
                     "control character in the value of \"host\""},
        BadValueCase{"EscapeInHost", [](SettingsFields& f) { f.host += "\x1b[2J"; },
                     "control character in the value of \"host\""},
        BadValueCase{"HostOfSixtyThousandCharacters", [](SettingsFields& f) { f.host = std::string(60000, 'h'); },
                     "bad host"},
        BadValueCase{"HostWithEmptyLabel", [](SettingsFields& f) { f.host = "127..0.1"; }, "bad host"},
        BadValueCase{"ControlCharacterInPassword", [](SettingsFields& f) { f.password += "\x01"; },
                     "control character in the value of \"password\""},
        BadValueCase{"MailboxDomainWithEmptyLabel", [](SettingsFields& f) { f.mailbox = "submitter@a..test"; },
                     "bad domain in the address for mailbox"},
        BadValueCase{"MailboxDomainWithComment", [](SettingsFields& f) { f.mailbox = "submitter@(c).test"; },
                     "bad domain in the address for mailbox"},
        BadValueCase{"MailboxDomainQuoted", [](SettingsFields& f) { f.mailbox = "submitter@\"q\".test"; },
                     "bad domain in the address for mailbox"}),
    [](const auto& info) { return std::string(info.param.name); });

// Exit 1: the server turned the log-in or the mail down.
class ServerRefusal : public ::testing::Test, protected PlainRelayFixture {
 protected:
  // Every refusal case sends the same 1,000-byte sample, made here once per test.
  explicit ServerRefusal(std::vector<std::string> refused = {}) : PlainRelayFixture(std::move(refused)) {
    makeFile(file("sample.zip"), 1'000);
  }
};

TEST_F(ServerRefusal, WrongPasswordExitsOneBeforeAnyMail) {
  SettingsFields fields = settingsFor(relay);
  // The wrong password contains the real one, so the check that it is not echoed also covers the
  // real password.
  fields.password = "not-the-" + relay.password();
  writeSettingsFile(settingsFile, fields);

  const SendResult result = send({"--vendors", "1", file("sample.zip").string()});

  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, HasSubstr(kConnectFailed));
  // The server's own words say it was the credentials.
  EXPECT_THAT(result.err, HasSubstr("失败! 535 5.7.8 "));
  EXPECT_THAT(result.err, Not(HasSubstr(fields.password)));
  // The relay logged the refused authentication and never saw a MAIL command, so no mail was
  // begun.
  EXPECT_TRUE(relay.received("auth-refused"));
  EXPECT_FALSE(relay.received("MAIL"));
}

// A TCP socket on a free loopback port, closed with the object; listening
// (connections are made, and nothing ever answers) or not (they are refused).
class LoopbackSocket {
 public:
  // The zeroed address has port 0, so bind picks a free loopback port, which getsockname then
  // reads back into `address`.
  explicit LoopbackSocket(bool listening) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // In-out for getsockname: the size of `address` going in, the size written coming out.
    socklen_t length = sizeof address;
    // With listen and a backlog of 1 the kernel completes the handshake while nothing ever accepts
    // or writes; bound without listen, connections are refused.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && ::listen(fd_, 1) != 0) ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no loopback socket");
    // sin_port is in network byte order.
    port_ = ntohs(address.sin_port);
  }
  // Copying is deleted so that only one object ever closes this descriptor.
  ~LoopbackSocket() { ::close(fd_); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

TEST_F(ServerRefusal, NoServerListeningExitsOne) {
  // Kept open for the whole test, so its port stays taken and nothing else can answer there.
  const LoopbackSocket refusing(false);
  SettingsFields fields = settingsFor(relay);
  fields.port = refusing.port();
  writeSettingsFile(settingsFile, fields);

  const SendResult result = send({"--vendors", "1", file("sample.zip").string()});

  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, HasSubstr(kConnectFailed));
  EXPECT_THAT(result.err, HasSubstr("连接指定SMTP邮件服务器“127.0.0.1”失败!"));
}

TEST_F(ServerRefusal, ServerThatNeverGreetsExitsOneSayingItTimedOut) {
  const LoopbackSocket silent(true);
  SettingsFields fields = settingsFor(relay);
  fields.port = silent.port();
  // The socket never sends a greeting, so this half-second wait for a reply is what ends the
  // attempt and keeps the test short.
  fields.replyTimeoutMs = 500;
  writeSettingsFile(settingsFile, fields);

  const SendResult result = send({"--vendors", "1", file("sample.zip").string()});

  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_THAT(result.err, HasSubstr(kConnectFailed));
  EXPECT_THAT(result.err, HasSubstr("接收数据超时!"));
  // The timeout came before any log-in, so no log-in text may appear.
  EXPECT_THAT(result.err, Not(HasSubstr("登录")));
}

class RefusedRecipient : public ServerRefusal {
 protected:
  // Vendor 5's mailbox is the one the relay refuses.
  RefusedRecipient() : ServerRefusal({vendorMailbox(5)}) {}
};

TEST_F(RefusedRecipient, ExitsOneWithTheServersReasonAndNoMailStored) {
  // Vendor 1's RCPT is accepted and vendor 5's refused; vendor 9's is never sent, hence two RCPT
  // events, then RSET and no DATA.
  const SendResult result = send({"--vendors", "1,5,9", file("sample.zip").string()});

  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, HasSubstr(std::string(kSendFailedPrefix) + "5.1.1 <" + vendorMailbox(5) +
                                    ">: Recipient address rejected"));
  EXPECT_TRUE(relay.messages().empty());
  // All of it happened within a single connection.
  const auto sessions = relay.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  const auto& events = sessions[0].events;
  EXPECT_EQ(std::count(events.begin(), events.end(), "RCPT"), 2) << "no recipient after the refused one";
  EXPECT_TRUE(sessions[0].has("RSET"));
  EXPECT_FALSE(sessions[0].has("DATA"));
}

// Exit 0 without settings or server: the usage text.
class HelpText : public ::testing::TestWithParam<const char*> {
 protected:
  // Its own temporary home, with no relay and no settings: the usage text needs neither.
  TempFolder home{"vusk-cli"};
};

TEST_P(HelpText, PrintsUsageAndExitsZero) {
  // The option is the only argument, with no settings file or FILE given.
  const SendResult result = runSend({GetParam()}, home.path());

  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.out, StartsWith("Usage: vusk-send "));
  EXPECT_THAT(result.out, HasSubstr("Exit status"));
  EXPECT_EQ(result.err, "");
}

// Index 0 is "--help", named Long; index 1 is "-h", named Short.
INSTANTIATE_TEST_SUITE_P(Options, HelpText, ::testing::Values("--help", "-h"),
                         [](const auto& info) { return std::string(info.index == 0 ? "Long" : "Short"); });

}  // namespace
}  // namespace vusk::test
