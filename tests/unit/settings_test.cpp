#include "settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "credentials/command_secret_source.h"
#include "credentials/oauth_secret_source.h"
#include "mail/mime/base64.h"
#include "oauth/provider.h"
#include "settings_fixture.h"
#include "support/temp_folder.h"

namespace vusk::settings::settings_test {
namespace {

// Fixes the settings folder at /etc/vusk, so a relative ca_file is expected under that folder in
// CaFileIsRelativeToTheSettingsFolder.
std::optional<Settings> parse(const std::string& text, std::string& error) {
  return parseSettings(text, "/etc/vusk", error);
}

// One refused settings file: the gtest name for the case, the edits that spoil the fixture, and
// the text the error must contain.
struct FaultCase {
  const char* name;
  std::vector<Edit> edits;
  std::string expectedError;  // a part of the error text
};

// Parameterised over FaultCase; the suites Faults, ControlCharacters, Hosts, Domains and OAuth
// below all feed this one test.
class SettingsFaultTest : public ::testing::TestWithParam<FaultCase> {};

// Every fault case must fail to parse and name its fault. No secret form from secretForms may
// appear in the error. The error must stay under 200 characters, which a 60000-character host
// would break if its value were echoed.
TEST_P(SettingsFaultTest, IsRefusedNamingTheLineAndTheFault) {
  std::string error;
  EXPECT_FALSE(parse(settingsText(GetParam().edits), error));
  EXPECT_NE(error.find(GetParam().expectedError), std::string::npos) << error;
  for (const std::string& form : secretForms()) EXPECT_EQ(error.find(form), std::string::npos) << error;
  // The line and the fault, never the value, however long.
  EXPECT_LT(error.size(), 200u) << error;
}

// Each case's name field becomes its gtest name through the lambda, so a failure reads
// Faults/PortZero rather than a number. Ports 0 and 65536 sit just outside 1..65535. 4294967296 is
// 2^32, one past the largest 32-bit unsigned value. Vendor rows run 1 to 16, so vendor.17 and
// vendor.0 are unknown keys.
INSTANTIATE_TEST_SUITE_P(
    Faults, SettingsFaultTest,
    ::testing::Values(
        FaultCase{"UnknownKey", {{"colour", "colour = red"}}, "line 20: unknown key"},
        FaultCase{"KeyInOtherCase", {{"Host", "Host = smtp.vusk.test"}}, "line 20: unknown key"},
        FaultCase{"DuplicateKey", {{"x", "host = other.test"}}, "line 20: duplicate key \"host\" (first given on line 1)"},
        FaultCase{"DuplicatePassword", {{"x", "password = other"}}, "line 20: duplicate key \"password\""},
        FaultCase{"MissingHost", {{"host", std::nullopt}}, "missing required key \"host\""},
        FaultCase{"MissingMailbox", {{"mailbox", std::nullopt}}, "missing required key \"mailbox\""},
        FaultCase{"VendorBeyondSixteen", {{"vendor.17", "vendor.17 = v17@av.test"}}, "line 20: unknown key"},
        FaultCase{"FalsePositiveVendorBeyondSixteen",
                  {{"vendor.17.false_positive", "vendor.17.false_positive = v17@av.test"}}, "line 20: unknown key"},
        FaultCase{"FalsePositiveVendorOfRowZero", {{"vendor.0.false_positive", "vendor.0.false_positive = v@av.test"}},
                  "line 20: unknown key"},
        FaultCase{"FalsePositiveVendorWithBlank",
                  {{"vendor.3.false_positive", "vendor.3.false_positive = a b@av.test"}},
                  "line 20: bad address for vendor.3.false_positive"},
        FaultCase{"FalsePositiveVendorEmpty", {{"vendor.3.false_positive", "vendor.3.false_positive ="}},
                  "line 20: bad address for vendor.3.false_positive"},
        FaultCase{"FalsePositiveVendorList",
                  {{"vendor.3.false_positive", "vendor.3.false_positive = a@av.test,b@av.test"}},
                  "line 20: bad address for vendor.3.false_positive"},
        FaultCase{"PortZero", {{"port", "port = 0"}}, "line 20: bad port"},
        FaultCase{"PortTooLarge", {{"port", "port = 65536"}}, "line 20: bad port"},
        FaultCase{"PortNotANumber", {{"port", "port = 25x"}}, "line 20: bad port"},
        FaultCase{"PortEmpty", {{"port", "port ="}}, "line 20: bad port"},
        FaultCase{"UnknownTlsMode", {{"tls", "tls = ssl"}}, "line 20: unknown TLS mode"},
        FaultCase{"EmptyPassword", {{"password", "password ="}}, "line 3: missing password"},
        // The secret comes from one place: a password or a command.
        FaultCase{"PasswordAndCommand", {{"password_command", "password_command = pass show mail"}},
                  "line 20: password_command given with password"},
        FaultCase{"EmptyPasswordCommand", {{"password", "password_command ="}}, "line 3: empty password_command"},
        FaultCase{"UnknownAuth", {{"auth", "auth = cram-md5"}},
                  "line 20: unknown auth (expected auto, login, plain, xoauth2 or oauthbearer)"},
        FaultCase{"TimeoutZero", {{"reply_timeout_ms", "reply_timeout_ms = 0"}}, "line 20: bad reply_timeout_ms"},
        FaultCase{"TimeoutNegative", {{"reply_timeout_ms", "reply_timeout_ms = -5"}}, "line 20: bad reply_timeout_ms"},
        FaultCase{"TimeoutTooLarge", {{"reply_timeout_ms", "reply_timeout_ms = 4294967296"}},
                  "line 20: bad reply_timeout_ms"},
        // The mailbox is read with the password: TLS always.
        FaultCase{"ImapWithoutTls", {{"imap_tls", "imap_tls = none"}}, "line 20: unknown IMAP TLS mode"},
        FaultCase{"ImapPortZero", {{"imap_port", "imap_port = 0"}}, "line 20: bad imap_port"},
        FaultCase{"ImapHostWithPort", {{"imap_host", "imap_host = imap.vusk.test:993"}}, "line 20: bad imap_host"},
        FaultCase{"TrackMinutesNegative", {{"track_minutes", "track_minutes = -1"}}, "line 20: bad track_minutes"},
        FaultCase{"TrackMinutesBeyondADay", {{"track_minutes", "track_minutes = 1441"}},
                  "line 20: bad track_minutes (expected 0 to 1440)"},
        FaultCase{"LineWithoutEquals", {{"x", std::string(kPassword)}}, "line 20: expected \"key = value\""},
        FaultCase{"EmptyKey", {{"x", "= value"}}, "line 20: missing key"},
        FaultCase{"VendorWithBlank", {{"vendor.3", "vendor.3 = a b@av.test"}}, "line 6: bad address for vendor.3"},
        FaultCase{"VendorWithComma", {{"vendor.3", "vendor.3 = a,b@av.test"}}, "line 6: bad address for vendor.3"},
        FaultCase{"VendorWithSemicolon", {{"vendor.3", "vendor.3 = a;b@av.test"}}, "line 6: bad address"},
        FaultCase{"VendorWithAngle", {{"vendor.3", "vendor.3 = <a@av.test>"}}, "line 6: bad address"},
        FaultCase{"VendorNotAscii", {{"vendor.3", "vendor.3 = \xd6\xd0@av.test"}}, "line 6: bad address"},
        FaultCase{"VendorEmpty", {{"vendor.3", "vendor.3 ="}}, "line 6: bad address"},
        // The mailbox is MAIL FROM's address: nothing may ride along with it.
        FaultCase{"MailboxWithParameters", {{"mailbox", "mailbox = submit@x> SIZE=1"}},
                  "line 2: bad address for mailbox"},
        FaultCase{"MailboxWithBlank", {{"mailbox", "mailbox = sub mit@vusk.test"}}, "line 2: bad address for mailbox"},
        FaultCase{"MailboxInAngles", {{"mailbox", "mailbox = <submit@vusk.test>"}}, "line 2: bad address"},
        FaultCase{"MailboxNotAscii", {{"mailbox", "mailbox = \xd6\xd0@vusk.test"}}, "line 2: bad address"},
        FaultCase{"MailboxWithSemicolon", {{"mailbox", "mailbox = a;b@vusk.test"}}, "line 2: bad address"},
        // "endor1@av.test;" lies inside "vendor1@av.test;": unticking
        // vendor 5 would cut vendor 1's entry.
        FaultCase{"VendorAddressWithASemicolon", {{"vendor.5", "vendor.5 = a@av.test;b@av.test"}},
                  "line 8: bad address for vendor.5"}),
    [](const auto& info) { return std::string(info.param.name); });

// Control characters in any value: a NUL would cut the host name where the
// resolver's C string ends, and the mail would go to what stands before it.
INSTANTIATE_TEST_SUITE_P(
    ControlCharacters, SettingsFaultTest,
    ::testing::Values(
        FaultCase{"NulInHost", {{"host", std::string("host = 127.0.0.1\0.evil.example", 31)}},
                  "line 1: control character in the value of \"host\""},
        FaultCase{"EscapeInHost", {{"host", "host = smtp\x1b[2J.vusk.test"}}, "line 1: control character"},
        FaultCase{"DeleteInHost", {{"host", "host = smtp.vusk.test\x7fx"}}, "line 1: control character"},
        FaultCase{"CarriageReturnInsideMailbox", {{"mailbox", "mailbox = submit@vusk.test\rx"}},
                  "line 2: control character in the value of \"mailbox\""},
        FaultCase{"StartOfHeadingInPassword", {{"password", "password = kodr\x01postcard7"}},
                  "line 3: control character in the value of \"password\""},
        FaultCase{"NulInVendor", {{"vendor.2", std::string("vendor.2 = v2@av.test\0x", 24)}},
                  "line 5: control character in the value of \"vendor.2\""},
        FaultCase{"FormFeedInCaFile", {{"ca_file", "ca_file = ca\fpem"}}, "line 20: control character"},
        FaultCase{"VerticalTabInPort", {{"port", "port = 2\v5"}}, "line 20: control character"}),
    [](const auto& info) { return std::string(info.param.name); });

// Host-name limits: 63+1+63+1+63+1+62 gives 254 characters and is refused, while the 253-character
// name in HostsAndDomainsOfEveryValidForm is accepted. A 64-character label is refused where 63
// passes. Address literals in brackets are taken only for IPv6, and only when the bracket closes.
INSTANTIATE_TEST_SUITE_P(
    Hosts, SettingsFaultTest,
    ::testing::Values(
        FaultCase{"SixtyThousandCharacters", {{"host", "host = " + std::string(60000, 'a')}}, "line 1: bad host"},
        FaultCase{"TwoHundredFiftyFourCharacters",
                  {{"host", "host = " + std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') +
                                "." + std::string(62, 'd')}},
                  "line 1: bad host"},
        FaultCase{"LabelOfSixtyFourCharacters", {{"host", "host = " + std::string(64, 'a') + ".test"}},
                  "line 1: bad host"},
        FaultCase{"EmptyLabel", {{"host", "host = smtp..vusk.test"}}, "line 1: bad host"},
        FaultCase{"LeadingDot", {{"host", "host = .vusk.test"}}, "line 1: bad host"},
        FaultCase{"Underscore", {{"host", "host = smtp_1.vusk.test"}}, "line 1: bad host"},
        FaultCase{"Blank", {{"host", "host = smtp vusk.test"}}, "line 1: bad host"},
        FaultCase{"WithPort", {{"host", "host = smtp.vusk.test:25"}}, "line 1: bad host"},
        FaultCase{"Url", {{"host", "host = smtp://smtp.vusk.test"}}, "line 1: bad host"},
        FaultCase{"NotAscii", {{"host", "host = \xd6\xd0.test"}}, "line 1: bad host"},
        FaultCase{"IPv4InBrackets", {{"host", "host = [127.0.0.1]"}}, "line 1: bad host"},
        FaultCase{"BracketNeverClosed", {{"host", "host = [::1"}}, "line 1: bad host"},
        FaultCase{"BadIPv6", {{"host", "host = ::1::2"}}, "line 1: bad host"},
        FaultCase{"EmptyHost", {{"host", "host ="}}, "line 1: empty host"}),
    [](const auto& info) { return std::string(info.param.name); });

// The mailbox's domain is the right-hand side of every Message-ID, and each
// vendor's is where the server routes its copy.
INSTANTIATE_TEST_SUITE_P(
    Domains, SettingsFaultTest,
    ::testing::Values(
        FaultCase{"MailboxEmptyLabel", {{"mailbox", "mailbox = x@a..test"}},
                  "line 2: bad domain in the address for mailbox"},
        FaultCase{"MailboxComment", {{"mailbox", "mailbox = x@(c).test"}}, "line 2: bad domain"},
        FaultCase{"MailboxQuoted", {{"mailbox", "mailbox = x@\"q\".test"}}, "line 2: bad domain"},
        FaultCase{"MailboxTrailingDot", {{"mailbox", "mailbox = x@vusk.test."}}, "line 2: bad domain"},
        FaultCase{"MailboxNoDomain", {{"mailbox", "mailbox = x@"}}, "line 2: bad domain"},
        FaultCase{"MailboxNoAtSign", {{"mailbox", "mailbox = submit"}}, "line 2: bad domain"},
        FaultCase{"MailboxLiteralWithBracketInside", {{"mailbox", "mailbox = x@[a]b]"}}, "line 2: bad domain"},
        FaultCase{"MailboxLiteralThenMore", {{"mailbox", "mailbox = x@[127.0.0.1].test"}}, "line 2: bad domain"},
        FaultCase{"VendorEmptyLabel", {{"vendor.4", "vendor.4 = v@av..test"}},
                  "line 7: bad domain in the address for vendor.4"},
        FaultCase{"VendorComment", {{"vendor.4", "vendor.4 = v@av.test(x)"}}, "line 7: bad domain"},
        FaultCase{"VendorQuoted", {{"vendor.16", "vendor.16 = v@\"av\".test"}}, "line 19: bad domain"}),
    [](const auto& info) { return std::string(info.param.name); });

// What works stays working: names, addresses and domains of every form a
// deployment uses, each kept as it is written (an IPv6 address without the
// brackets, which the resolver does not take).
TEST(Settings, HostsAndDomainsOfEveryValidForm) {
  // One accepted file: the edits to apply, and the host and mailbox the parsed Settings must hold.
  struct Case {
    std::vector<Edit> edits;
    std::string host;
    std::string mailbox;
  };
  // Built like the refused 254-character host, but with 61 d's in the last label, so it is exactly
  // at the accepted limit.
  const std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                              std::string(61, 'd');  // 253 characters
  // Brackets around an IPv6 host are stripped, letter case and xn-- labels are kept as written,
  // and a mailbox keeps its address literal. The mailbox domain may hold an underscore, though the
  // Hosts suite refuses one in a host. A quoted local part may contain an @.
  const Case cases[] = {
      {{{"host", "host = localhost"}}, "localhost", "submit@vusk.test"},
      {{{"host", "host = 127.0.0.1"}}, "127.0.0.1", "submit@vusk.test"},
      {{{"host", "host = ::1"}}, "::1", "submit@vusk.test"},
      {{{"host", "host = [::1]"}}, "::1", "submit@vusk.test"},
      {{{"host", "host = [2001:db8::25]"}}, "2001:db8::25", "submit@vusk.test"},
      {{{"host", "host = MAIL-1.Example.COM"}}, "MAIL-1.Example.COM", "submit@vusk.test"},
      {{{"host", "host = xn--fiqs8s.test"}}, "xn--fiqs8s.test", "submit@vusk.test"},
      {{{"host", "host = " + longest}}, longest, "submit@vusk.test"},
      {{{"mailbox", "mailbox = x@[127.0.0.1]"}}, "smtp.vusk.test", "x@[127.0.0.1]"},
      {{{"mailbox", "mailbox = x@[IPv6:2001:db8::25]"}}, "smtp.vusk.test", "x@[IPv6:2001:db8::25]"},
      {{{"mailbox", "mailbox = first.last+tag@sub.vusk.test"}}, "smtp.vusk.test", "first.last+tag@sub.vusk.test"},
      {{{"mailbox", "mailbox = x@mail_gw.vusk-test.example"}}, "smtp.vusk.test", "x@mail_gw.vusk-test.example"},
      {{{"mailbox", "mailbox = \"a@b\"@vusk.test"}}, "smtp.vusk.test", "\"a@b\"@vusk.test"},
      {{{"mailbox", "mailbox = x@localhost"}}, "smtp.vusk.test", "x@localhost"},
  };
  for (const auto& c : cases) {
    // Labels each case by its edited line, because the cases carry no names.
    SCOPED_TRACE(c.edits.front().line.value_or(""));
    // Each iteration gets a fresh error string, so a message from an earlier case cannot leak into
    // the next case's failure output.
    std::string error;
    // Each case edits the same fixture, so only the one edited key differs from the defaults.
    const auto settings = parse(settingsText(c.edits), error);
    // ASSERT stops this test at the first unparsed case, because the dereferences below need a
    // value.
    ASSERT_TRUE(settings) << error;
    // The host is compared as stored after parsing, with brackets already stripped from an IPv6
    // host.
    EXPECT_EQ(settings->host, c.host);
    // The mailbox is compared exactly as written, address literal and quotes included.
    EXPECT_EQ(settings->mailbox, c.mailbox);
  }
  // A separate error string for the vendor check after the loop, since the loop's is scoped to its
  // body.
  std::string error;
  // An address literal is accepted in a vendor address too, not only in the mailbox.
  const auto literalVendor = parse(settingsText({{"vendor.7", "vendor.7 = samples@[192.0.2.7]"}}), error);
  // ASSERT stops here, because the next line dereferences the result.
  ASSERT_TRUE(literalVendor) << error;
  // Vendor rows are 1-based in keys and 0-based in the sample array, so vendor.7 is index 6.
  EXPECT_EQ(literalVendor->vendorOverrides.sample[6], "samples@[192.0.2.7]");
}

// The password written where it does not belong, as itself or in a base64
// form (below). No error may hold any of them, nor anything else of the line.
struct SecretCase {
  // Used as the gtest name and, through PrintTo, as the only printed form of the case.
  const char* name;
  std::string key;   // the line it replaces (or a new key: appended as line 20)
  std::string line;  // "{}" stands for the secret
  // A part of the error, checked with find.
  std::string expectedError;
};

// gtest calls this to print a parameter in messages. Printing the name alone keeps the line
// template, and so the secret's place, out of the output.
void PrintTo(const SecretCase& c, std::ostream* out) { *out << c.name; }

// Parameterised over SecretCase; each case is run once per secret form.
class SecretInTheWrongPlace : public ::testing::TestWithParam<SecretCase> {};

// For every secret form, the test splices the secret into the line, requires a refusal naming the
// fault, and checks that no secret form appears in the error. It also checks the secret's first
// six characters, so a truncated echo is caught as well.
TEST_P(SecretInTheWrongPlace, IsNeverEchoed) {
  // A reference to the case, read once for every secret form in the loop below.
  const SecretCase& c = GetParam();
  // Every case is run once for each form of the secret.
  for (const std::string& secret : secretForms()) {
    // The secret goes into the trace so a failure shows which form it was.
    SCOPED_TRACE(secret);
    // A fresh copy of the template for each form, so earlier splices do not carry over.
    std::string line = c.line;
    // Replaces every "{}" in the line, searching again from the start after each splice, because a
    // template can hold more than one placeholder.
    for (auto at = line.find("{}"); at != std::string::npos; at = line.find("{}")) line.replace(at, 2, secret);
    // A fresh error string for each form, so nothing from an earlier form leaks into the checks
    // below.
    std::string error;
    EXPECT_FALSE(parse(settingsText({{c.key, line}}), error));
    // The named fault must be in the error, as the Secrets cases spell it.
    EXPECT_NE(error.find(c.expectedError), std::string::npos) << error;
    // No form of the secret may appear, whichever form was spliced in.
    for (const std::string& form : secretForms()) EXPECT_EQ(error.find(form), std::string::npos) << error;
    // Only the line's number and the named fault: nothing of the value.
    EXPECT_EQ(error.find(secret.substr(0, 6)), std::string::npos) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Secrets, SecretInTheWrongPlace,
    ::testing::Values(
        SecretCase{"PasswordWithColon", "password", "password: {}==", "line 3: unknown key"},
        SecretCase{"PasswordWithColonAndBlank", "password", "password: {} = x", "line 3: unknown key"},
        SecretCase{"SecretAsKey", "x", "{} = x", "line 20: unknown key"},
        SecretCase{"SecretAlone", "x", "{}", "line 20: "},
        SecretCase{"SecretInPort", "port", "port = {}", "line 20: bad port"},
        SecretCase{"SecretInTls", "tls", "tls = {}", "line 20: unknown TLS mode"},
        SecretCase{"SecretInTimeout", "reply_timeout_ms", "reply_timeout_ms = {}", "line 20: bad reply_timeout_ms"},
        SecretCase{"SecretInVendor", "vendor.3", "vendor.3 = {} x", "line 6: bad address for vendor.3"},
        SecretCase{"SecretInMailbox", "mailbox", "mailbox = <{}>", "line 2: bad address for mailbox"},
        SecretCase{"SecretInADuplicate", "x", "password = {}", "line 20: duplicate key \"password\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Two vendors whose entries overlap, the inner one being the secret: the
// fault is named by the keys alone.
// Editors on Windows start a UTF-8 file with a byte order mark; the first
// key is still the first key, and a faulty line keeps its number.
TEST(Settings, ByteOrderMarkAtTheStartIsSkipped) {
  // A fresh error string for this test's three parses.
  std::string error;
  // The mark is put only before the first byte. The fixture must then still parse, with host as
  // its first key.
  const auto settings = parse("\xEF\xBB\xBF" + settingsText({}), error);
  // ASSERT stops this test if the mark broke parsing, because the next line dereferences the
  // result.
  ASSERT_TRUE(settings) << error;
  // The host is the fixture's, so the mark did not become part of the first key.
  EXPECT_EQ(settings->host, "smtp.vusk.test");
  EXPECT_FALSE(parse("\xEF\xBB\xBF" + settingsText({{"port", "port = x"}}), error));
  // rfind with position 0 tests only for a match at the very start, so the error must begin with
  // this prefix.
  EXPECT_EQ(error.rfind("line 20: bad port", 0), 0u) << error;
  // Elsewhere it is part of the line.
  EXPECT_FALSE(parse(settingsText({{"x", "\xEF\xBB\xBFport = 25"}}), error));
  // Compared whole: a mark inside a line makes the key unknown, and the error holds nothing beyond
  // that.
  EXPECT_EQ(error, "line 20: unknown key");
}

// The fixture sets host, mailbox, password and the sixteen vendor lines; every other field here is
// a default.
TEST(Settings, DefaultsOfTheOptionalKeys) {
  // An empty edit list parses the fixture as it is.
  std::string error;
  // No edits, so every field is the fixture's or a default.
  const auto settings = parse(settingsText({}), error);
  // ASSERT stops the test if the fixture fails, because the lines below dereference the result.
  ASSERT_TRUE(settings) << error;
  // The host, mailbox and password checked here come straight from the fixture lines.
  EXPECT_EQ(settings->host, "smtp.vusk.test");
  // With no tls line, starttls applies and the port defaults to 25 (see
  // PortFollowsTheTlsModeUnlessGiven).
  EXPECT_EQ(settings->port, 25);
  // The TLS mode is starttls when no tls line is given.
  EXPECT_EQ(settings->tls.mode, mail::TlsMode::starttls);
  // An empty ca_file means no CA file is named.
  EXPECT_EQ(settings->tls.caFile, "");
  // The mailbox is the fixture's, kept as written.
  EXPECT_EQ(settings->mailbox, "submit@vusk.test");
  // The password is the fixture's kPassword, exactly.
  EXPECT_EQ(settings->password, kPassword);
  // A minute: servers hold answers on purpose, after a wrong password.
  EXPECT_EQ(settings->replyTimeoutMs, 60000);
  // The final reply wait defaults to 600000 ms, ten times the ordinary reply timeout.
  EXPECT_EQ(settings->finalReplyTimeoutMs, 600000);
  for (int row = 1; row <= vendors::kVendorCount; ++row)
    EXPECT_EQ(settings->vendorOverrides.sample[row - 1], "vendor" + std::to_string(row) + "@av.test");
}

// The log-in: the mechanism by name (any case), and the secret from a
// command instead of the password, kept as written (the shell reads it).
TEST(Settings, LogInMethodAndPasswordCommand) {
  // One error string is shared by every parse below; each parse overwrites it.
  std::string error;
  // No auth and no password_command line in the fixture: the defaults are checked first.
  auto settings = parse(settingsText({}), error);
  // ASSERT stops the test if the fixture fails to parse.
  ASSERT_TRUE(settings) << error;
  // With no auth line, the mechanism is automatic.
  EXPECT_EQ(settings->auth, mail::AuthMechanism::automatic);
  // The fixture holds a password, so no command is stored.
  EXPECT_EQ(settings->passwordCommand, "");
  // PLAIN and OAuthBearer are mixed case, so a match shows the mechanism names are compared
  // without regard to case.
  const std::pair<const char*, mail::AuthMechanism> mechanisms[] = {
      {"auto", mail::AuthMechanism::automatic},   {"login", mail::AuthMechanism::login},
      {"PLAIN", mail::AuthMechanism::plain},      {"xoauth2", mail::AuthMechanism::xoauth2},
      {"OAuthBearer", mail::AuthMechanism::oauthbearer},
  };
  // Each word replaces the auth line on the same fixture.
  for (const auto& [word, mechanism] : mechanisms) {
    // Each word is added as an auth line.
    settings = parse(settingsText({{"auth", std::string("auth = ") + word}}), error);
    // The word is printed on failure, so the mechanism that broke parsing is named.
    ASSERT_TRUE(settings) << word << ": " << error;
    // Each word maps to the mechanism paired with it.
    EXPECT_EQ(settings->auth, mechanism) << word;
  }
  // The command holds quotes, a pipe, a '#' and a second '='. All of them must come back
  // unchanged, so '#' starts a comment only at the start of a line, and only the first '=' splits
  // key from value.
  const std::string command = "oauth2-token --account 'submit@vusk.test' | head -n 1 # = tokens";
  // Replaces the password line itself, so password and password_command are not both given (see
  // PasswordAndCommand).
  settings = parse(settingsText({{"password", "password_command = " + command}}), error);
  // The command line must parse.
  ASSERT_TRUE(settings) << error;
  // The command comes back exactly as written.
  EXPECT_EQ(settings->passwordCommand, command);
  // With a command, the password stays empty.
  EXPECT_EQ(settings->password, "");
  // Neither: the account alone, its secret in the system's keyring.
  settings = parse(settingsText({{"password", std::nullopt}}), error);
  // A file with no secret is accepted.
  ASSERT_TRUE(settings) << error;
  // Neither a command nor a password is stored.
  EXPECT_EQ(settings->passwordCommand, "");
  EXPECT_EQ(settings->password, "");
}

// The program's own OAuth 2.0 tokens: the keys checked together. The
// password's line is a comment here, so that the oauth_* lines are 20 on.
const Edit kNoPassword{"password", "# the secret is the provider's token"};
// Adding oauth_provider without oauth_client_id is refused (WithoutClientId), so the two are used
// together.
const Edit kMicrosoft{"oauth_provider", "oauth_provider = microsoft"};
const Edit kClient{"oauth_client_id", "oauth_client_id = 00000000-aaaa-bbbb-cccc-000000000000"};

INSTANTIATE_TEST_SUITE_P(
    OAuth, SettingsFaultTest,
    ::testing::Values(
        // One secret: the provider's token, never beside a password.
        FaultCase{"WithPassword", {kMicrosoft, kClient}, "line 3: password given with oauth_provider"},
        FaultCase{"WithPasswordCommand", {{"password", "password_command = pass show mail"}, kMicrosoft, kClient},
                  "line 3: password_command given with oauth_provider"},
        FaultCase{"UnknownProvider", {kNoPassword, {"oauth_provider", "oauth_provider = yahoo"}},
                  "line 20: unknown oauth_provider (expected microsoft, google or custom)"},
        FaultCase{"WithoutClientId", {kNoPassword, kMicrosoft}, "line 20: oauth_provider without oauth_client_id"},
        FaultCase{"ClientIdWithoutProvider", {kNoPassword, kClient}, "line 20: oauth_client_id without oauth_provider"},
        // An access token is no password: never sent by LOGIN or PLAIN.
        FaultCase{"WithAuthPlain", {kNoPassword, kMicrosoft, kClient, {"auth", "auth = plain"}},
                  "line 22: auth login or plain with oauth_provider"},
        FaultCase{"CustomWithoutTokenEndpoint",
                  {kNoPassword, {"oauth_provider", "oauth_provider = custom"}, kClient,
                   {"oauth_device_endpoint", "oauth_device_endpoint = https://id.vusk.test/device"},
                   {"oauth_scope", "oauth_scope = mail"}},
                  "line 20: oauth_provider = custom without oauth_token_endpoint"},
        // The refresh token goes there: TLS only.
        FaultCase{"EndpointNotHttps",
                  {kNoPassword, {"oauth_provider", "oauth_provider = custom"}, kClient,
                   {"oauth_token_endpoint", "oauth_token_endpoint = http://id.vusk.test/token"}},
                  "line 22: bad oauth_token_endpoint (expected an https:// address)"},
        FaultCase{"EndpointsForAWellKnownProvider",
                  {kNoPassword, kMicrosoft, kClient,
                   {"oauth_token_endpoint", "oauth_token_endpoint = https://id.vusk.test/token"}},
                  "line 22: oauth_token_endpoint is for oauth_provider = custom only"},
        FaultCase{"TenantWithASlash", {kNoPassword, kMicrosoft, kClient, {"oauth_tenant", "oauth_tenant = a/../b"}},
                  "line 22: bad oauth_tenant"},
        FaultCase{"TenantForGoogle",
                  {kNoPassword, {"oauth_provider", "oauth_provider = google"}, kClient,
                   {"oauth_tenant", "oauth_tenant = contoso.onmicrosoft.com"}},
                  "line 22: oauth_tenant is for oauth_provider = microsoft only"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each provider's endpoints and scopes; auto means XOAUTH2; the secret's
// source is the provider.
TEST(Settings, OAuthProvidersEndpointsAndLogIn) {
  // One provider setup: the edits and the endpoints and scope it must resolve to.
  struct Case {
    std::vector<Edit> edits;
    // The expected device endpoint, token endpoint and scope, in that order.
    oauth::ProviderEndpoints endpoints;
  };
  // Microsoft puts oauth_tenant into the URL path and uses common without one. Google takes
  // oauth_client_secret. Custom takes its endpoints and scope from the file as written.
  const Case cases[] = {
      {{kNoPassword, kMicrosoft, kClient, {"oauth_tenant", "oauth_tenant = contoso.onmicrosoft.com"}},
       {"https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/v2.0/devicecode",
        "https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/v2.0/token",
        "https://outlook.office.com/SMTP.Send https://outlook.office.com/IMAP.AccessAsUser.All offline_access"}},
      {{kNoPassword, kMicrosoft, kClient},
       {"https://login.microsoftonline.com/common/oauth2/v2.0/devicecode",
        "https://login.microsoftonline.com/common/oauth2/v2.0/token",
        "https://outlook.office.com/SMTP.Send https://outlook.office.com/IMAP.AccessAsUser.All offline_access"}},
      {{kNoPassword, {"oauth_provider", "oauth_provider = google"}, kClient,
        {"oauth_client_secret", "oauth_client_secret = GOCSPX-test"}},
       {"https://oauth2.googleapis.com/device/code", "https://oauth2.googleapis.com/token",
        "https://mail.google.com/"}},
      {{kNoPassword, {"oauth_provider", "oauth_provider = custom"}, kClient,
        {"oauth_device_endpoint", "oauth_device_endpoint = https://id.vusk.test/device"},
        {"oauth_token_endpoint", "oauth_token_endpoint = https://id.vusk.test/token"},
        {"oauth_scope", "oauth_scope = mail offline_access"}},
       {"https://id.vusk.test/device", "https://id.vusk.test/token", "mail offline_access"}},
  };
  // Every setup must parse, then resolve to its endpoints and to an OAuth log-in.
  for (const Case& c : cases) {
    std::string error;
    // Each setup is parsed from the fixture with its edits applied.
    const auto settings = parse(settingsText(c.edits), error);
    // ASSERT stops the test if a setup fails to parse.
    ASSERT_TRUE(settings) << error;
    // The token endpoint is the trace label, since it differs across the four setups.
    SCOPED_TRACE(c.endpoints.tokenEndpoint);
    // endpointsOf derives the URLs and scope from the parsed oauth settings, not from the file
    // text.
    const oauth::ProviderEndpoints endpoints = oauth::endpointsOf(settings->oauth);
    // The device endpoint must be the expected one.
    EXPECT_EQ(endpoints.deviceEndpoint, c.endpoints.deviceEndpoint);
    // The token endpoint must be the expected one.
    EXPECT_EQ(endpoints.tokenEndpoint, c.endpoints.tokenEndpoint);
    // The scope must be the expected one.
    EXPECT_EQ(endpoints.scope, c.endpoints.scope);
    // The client id is kept exactly as kClient gives it.
    EXPECT_EQ(settings->oauth.clientId, "00000000-aaaa-bbbb-cccc-000000000000");
    // None of these cases names auth, so automatic resolves to xoauth2 when a provider is set.
    EXPECT_EQ(settings->auth, mail::AuthMechanism::xoauth2);
    // logInMethodOf builds the log-in from the parsed settings.
    const mail::LogInMethod method = credentials::logInMethodOf(*settings);
    // dynamic_cast yields null unless the secret source is an OAuthSecretSource, so the secret
    // comes from the provider.
    EXPECT_NE(dynamic_cast<credentials::OAuthSecretSource*>(method.secretSource.get()), nullptr);
    // The refresh token's keyring entry is keyed by the token endpoint, so each provider or tenant
    // has its own entry.
    EXPECT_EQ(credentials::refreshTokenEntryOf(*settings).server, "oauth2:" + c.endpoints.tokenEndpoint);
  }
  // OAUTHBEARER may be named instead.
  std::string error;
  const auto bearer = parse(settingsText({kNoPassword, kMicrosoft, kClient, {"auth", "auth = oauthbearer"}}), error);
  // ASSERT stops the test if the OAUTHBEARER file fails to parse.
  ASSERT_TRUE(bearer) << error;
  // Naming oauthbearer overrides the xoauth2 default.
  EXPECT_EQ(bearer->auth, mail::AuthMechanism::oauthbearer);
}

// implicit defaults the port to 465 and starttls or none to 25. A port line wins in either order;
// the third case puts port before tls. 65535, the highest port, is accepted.
TEST(Settings, PortFollowsTheTlsModeUnlessGiven) {
  // One file: its edits and the TLS mode and port it must parse to.
  struct Case {
    std::vector<Edit> edits;
    mail::TlsMode mode;
    int port;
  };
  const Case cases[] = {
      {{{"tls", "tls = implicit"}}, mail::TlsMode::implicit, 465},
      {{{"tls", "tls = implicit"}, {"port", "port = 2465"}}, mail::TlsMode::implicit, 2465},
      {{{"port", "port = 587"}, {"tls", "tls = starttls"}}, mail::TlsMode::starttls, 587},
      {{{"tls", "tls = none"}}, mail::TlsMode::none, 25},
      {{{"port", "port = 65535"}}, mail::TlsMode::starttls, 65535},
  };
  // Each case is parsed on its own.
  for (const auto& c : cases) {
    // A fresh error string for each case.
    std::string error;
    // Each case applies its edits to the fixture.
    const auto settings = parse(settingsText(c.edits), error);
    // ASSERT stops the test if a case fails to parse.
    ASSERT_TRUE(settings) << error;
    // The TLS mode must match.
    EXPECT_EQ(settings->tls.mode, c.mode);
    // The port must match, whether given or derived.
    EXPECT_EQ(settings->port, c.port);
  }
}

// The mailbox watched after a send is the account's, on the SMTP host
// unless another is named, with TLS from the first byte unless STARTTLS is.
TEST(Settings, MailboxWatchFollowsTheAccountUnlessGiven) {
  // One file: its edits and the IMAP host, TLS mode, port and track minutes they must parse to.
  struct Case {
    std::vector<Edit> edits;
    std::string host;
    mail::TlsMode mode;
    int port;
    int minutes;
  };
  // The empty edit list gives the defaults: the SMTP host, implicit TLS on 993, and 15 minutes.
  // starttls moves the default port to 143. A bracketed IPv6 imap_host is stored without brackets.
  // track_minutes accepts both ends of 0 to 1440.
  const Case cases[] = {
      {{}, "smtp.vusk.test", mail::TlsMode::implicit, 993, 15},
      {{{"imap_tls", "imap_tls = starttls"}}, "smtp.vusk.test", mail::TlsMode::starttls, 143, 15},
      {{{"imap_host", "imap_host = imap.vusk.test"}, {"imap_port", "imap_port = 1993"}},
       "imap.vusk.test", mail::TlsMode::implicit, 1993, 15},
      {{{"imap_host", "imap_host = [::1]"}, {"track_minutes", "track_minutes = 0"}}, "::1", mail::TlsMode::implicit,
       993, 0},
      {{{"track_minutes", "track_minutes = 1440"}}, "smtp.vusk.test", mail::TlsMode::implicit, 993, 1440},
  };
  // Each case is parsed on its own.
  for (const auto& c : cases) {
    // A fresh error string for each case.
    std::string error;
    // Each case applies its edits to the fixture.
    const auto settings = parse(settingsText(c.edits), error);
    // ASSERT stops the test if a case fails to parse.
    ASSERT_TRUE(settings) << error;
    // The IMAP host must match.
    EXPECT_EQ(settings->imapHost, c.host);
    // The IMAP TLS mode must match.
    EXPECT_EQ(settings->imapTls, c.mode);
    // The IMAP port must match.
    EXPECT_EQ(settings->imapPort, c.port);
    // The track minutes must match.
    EXPECT_EQ(settings->trackMinutes, c.minutes);
  }
}

// Handles CRLF and LF endings, blank lines, leading blanks and tabs, indented comments, and '='
// with or without blanks. A value is trimmed at both ends but keeps inner blanks and any further
// '='. The fixture, without the three hand-written keys, is appended so the vendor lines are still
// present.
TEST(Settings, LayoutOfTheLines) {
  const std::string text =
      "# a comment\r\n"
      "\r\n"
      "   host\t=  smtp.vusk.test  \r\n"
      "  # an indented comment\n"
      "mailbox=submit@vusk.test\n"
      "password = pa=ss word \n"
      "reply_timeout_ms = 500\n" +
      settingsText({{"host", std::nullopt}, {"mailbox", std::nullopt}, {"password", std::nullopt}});
  // The error string is printed only if the hand-written text fails.
  std::string error;
  // The hand-written lines come first, then the fixture without host, mailbox and password.
  const auto settings = parse(text, error);
  // ASSERT stops the test if the layout is refused.
  ASSERT_TRUE(settings) << error;
  // The tab and the blanks around the host are trimmed away.
  EXPECT_EQ(settings->host, "smtp.vusk.test");
  // '=' with no blanks around it still splits key from value.
  EXPECT_EQ(settings->mailbox, "submit@vusk.test");
  // The value keeps its inner '=' and blank; only the trailing blank is trimmed.
  EXPECT_EQ(settings->password, "pa=ss word");
  // Overrides the default 60000 ms.
  EXPECT_EQ(settings->replyTimeoutMs, 500);
  // vendor.16, near the end of the appended fixture, shows that parsing went on past the
  // hand-written lines.
  EXPECT_EQ(settings->vendorOverrides.sample[15], "vendor16@av.test");
}

// A relative ca_file is joined to the folder given to parseSettings, here /etc/vusk; an absolute
// one is kept.
TEST(Settings, CaFileIsRelativeToTheSettingsFolder) {
  for (const auto& [value, expected] : {std::pair{"certs/ca.pem", "/etc/vusk/certs/ca.pem"},
                                         std::pair{"/opt/ca.pem", "/opt/ca.pem"}}) {
    // A fresh error string for each ca_file value.
    std::string error;
    // The ca_file line is appended to the fixture.
    const auto settings = parse(settingsText({{"ca_file", "ca_file = " + std::string(value)}}), error);
    // ASSERT stops the test if the ca_file line is refused.
    ASSERT_TRUE(settings) << error;
    // As paths: Windows joins with its own separator.
    EXPECT_EQ(std::filesystem::path(settings->tls.caFile), std::filesystem::path(expected));
  }
}

// Each vendor's entry is its address and ";"; an address that differs from
// another only in letter case is another entry.
// Every row is its own recipient, so mailboxes that look alike, hold one
// another or repeat are all valid vendor settings.
TEST(Settings, VendorMailboxesMayResembleEachOther) {
  // An upper-case copy of another row's address, one address ending with another, and a repeat of
  // vendor 2's address are each accepted.
  const std::vector<std::vector<Edit>> cases = {
      {{"vendor.2", "vendor.2 = VENDOR1@av.test"}},
      {{"vendor.1", "vendor.1 = a@example.com"}, {"vendor.2", "vendor.2 = ba@example.com"}},
      {{"vendor.9", "vendor.9 = vendor2@av.test"}},
  };
  // Each case is parsed on its own.
  for (const auto& edits : cases) {
    // A fresh error string for each case.
    std::string error;
    // The case's vendor lines replace the fixture's lines for those rows.
    const auto settings = parse(settingsText(edits), error);
    // ASSERT stops the test if any resembling address is refused.
    ASSERT_TRUE(settings) << error;
    // Every edited row must hold exactly the address its line gives.
    for (const auto& edit : edits) {
      // Reads the row from the digits after the key's '.', e.g. vendor.9 gives 9, stored at index
      // 8.
      const int row = std::stoi(edit.key.substr(edit.key.find('.') + 1));
      // The expected value is the text after "= " in the edit's own line.
      EXPECT_EQ(settings->vendorOverrides.sample[row - 1], edit.line->substr(edit.line->find("= ") + 2));
    }
  }
}

// vendor.N names a row's mailbox for samples, and for false positives as
// well unless vendor.N.false_positive names another; a row without lines
// keeps the directory's, which may be none for a kind.
TEST(Settings, VendorLinesOverTheDirectory) {
  using vendors::SubmissionKind;
  // The directory's mailbox for a row and kind, used when no vendor line overrides it.
  const auto directory = [](int row, SubmissionKind kind) {
    return std::string(vendors::vendorAt(row).route(kind).mailbox);
  };
  // One file's vendor lines, and the row whose two mailboxes are checked.
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // the vendor lines of the file; no others
    // The 1-based row whose mailboxes are checked.
    int row;
    // The mailbox expected for samples.
    std::string sample;
    // The mailbox expected for false positives.
    std::string falsePositive;
  };
  // In BothLines the false_positive line comes before vendor.15, so the two are matched by key,
  // not by order. OtherRowsLinesChangeNothing checks row 4 while only row 1 has lines.
  const Case cases[] = {
      {"NoLinesKeepTheDirectorys", {}, 15, directory(15, SubmissionKind::sample),
       directory(15, SubmissionKind::falsePositive)},
      {"NoLinesAndNoMailForEitherKind", {}, 7, "", ""},
      {"OneLineNamesBothKinds", {"vendor.7 = ms@av.test"}, 7, "ms@av.test", "ms@av.test"},
      {"OneLineOverridesTheDirectorysOtherMailbox", {"vendor.15 = s@av.test"}, 15, "s@av.test", "s@av.test"},
      {"FalsePositiveLineAlone", {"vendor.14.false_positive = fp@av.test"}, 14,
       directory(14, SubmissionKind::sample), "fp@av.test"},
      {"BothLines", {"vendor.15.false_positive = f@av.test", "vendor.15 = s@av.test"}, 15, "s@av.test",
       "f@av.test"},
      {"OtherRowsLinesChangeNothing", {"vendor.1 = a@av.test", "vendor.1.false_positive = b@av.test"}, 4,
       directory(4, SubmissionKind::sample), directory(4, SubmissionKind::falsePositive)},
  };
  // Each case is parsed from a text built by hand.
  for (const Case& c : cases) {
    // Traces the case name, since several cases share a row.
    SCOPED_TRACE(c.name);
    // Built by hand rather than with settingsText, so the file has no vendor lines beyond the
    // case's own.
    std::string text = "host = smtp.vusk.test\nmailbox = submit@vusk.test\npassword = " + std::string(kPassword) + "\n";
    // The case's vendor lines are appended, one per line.
    for (const auto& line : c.lines) text += line + "\n";
    // A fresh error string for each case.
    std::string error;
    // Parses the hand-built text.
    const auto settings = parse(text, error);
    // ASSERT stops the test if a case fails to parse.
    ASSERT_TRUE(settings) << error;
    // Resolves each row and kind from the file's overrides, falling back to the directory.
    const vendors::VendorMailboxes mailboxes(settings->vendorOverrides);
    // The sample mailbox must be the expected one.
    EXPECT_EQ(mailboxes.mailboxOf(c.row, SubmissionKind::sample), c.sample);
    // The false-positive mailbox must be the expected one.
    EXPECT_EQ(mailboxes.mailboxOf(c.row, SubmissionKind::falsePositive), c.falsePositive);
    // A row takes false-positive mail exactly when it has a non-empty mailbox for that kind.
    EXPECT_EQ(mailboxes.takesMail(c.row, SubmissionKind::falsePositive), !c.falsePositive.empty());
  }
}

// A file of sixteen vendor.N lines, as every file was before the
// directory: each row sends both kinds to its own line's mailbox.
TEST(Settings, SixteenVendorLinesNameEveryMailbox) {
  // One error string serves the single parse below.
  std::string error;
  // The fixture as it is, with all sixteen vendor lines.
  const auto settings = parse(settingsText({}), error);
  // ASSERT stops the test if the fixture fails to parse.
  ASSERT_TRUE(settings) << error;
  // Resolves every row from the fixture's sixteen vendor lines.
  const vendors::VendorMailboxes mailboxes(settings->vendorOverrides);
  for (int row = 1; row <= vendors::kVendorCount; ++row)
    for (const auto kind : vendors::kSubmissionKinds) {
      EXPECT_EQ(mailboxes.mailboxOf(row, kind), "vendor" + std::to_string(row) + "@av.test");
      // Every row and kind counts as overridden, since each row has a line.
      EXPECT_TRUE(mailboxes.isOverridden(row, kind));
    }
}

// A missing file is refused, and the error names its path.
TEST(LoadSettingsFile, FaultsNameTheFile) {
  // A fresh temporary folder holds the file for this test.
  test::TempFolder folder;
  // The file is not created yet, so the first load finds nothing.
  const auto file = folder.path() / "vusk.conf";
  // One error string serves all three loads below.
  std::string error;
  // The first load reads a path where nothing has been written.
  EXPECT_FALSE(loadSettingsFile(file, error));
  // The path must appear in the error.
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;

  // Without a password the mode does not matter: the secret is the
  // keyring's, and a file that holds none may be read by others.
  writeFile(file, settingsText({{"password", std::nullopt}}), std::filesystem::perms(0644));
  // The fixture without a password, written with mode 0644, must load.
  const auto keyringAccount = loadSettingsFile(file, error);
  // ASSERT stops the test if the file without a secret is refused.
  ASSERT_TRUE(keyringAccount) << error;
  // Neither a password nor a command is read from the file.
  EXPECT_EQ(keyringAccount->password, "");
  // No password command is read either.
  EXPECT_EQ(keyringAccount->passwordCommand, "");

  // Written 0600, so only the bad port can be the fault; 99999 is past 65535.
  writeFile(file, settingsText({{"port", "port = 99999"}}), std::filesystem::perms(0600));
  // The bad port must be refused.
  EXPECT_FALSE(loadSettingsFile(file, error));
  // rfind at 0 requires the message to start with the path, then ": ", then the parser's own
  // error.
  EXPECT_EQ(error.rfind(file.string() + ": line 20: bad port", 0), 0u) << error;
}

// Refused from its size alone, before a byte is read: a settings file is a
// few dozen lines.
TEST(LoadSettingsFile, SixtyFourKibibytesAtMost) {
  // A fresh temporary folder holds the file for this test.
  test::TempFolder folder;
  // The same file is rewritten for each size below.
  const auto file = folder.path() / "vusk.conf";
  // The fixture serves as the settings part of the file.
  const std::string text = settingsText({});
  // The settings, then a comment line that fills the file to 64 KiB.
  const std::string full = text + "#" + std::string(65536 - text.size() - 2, 'x') + "\n";
  // 65536 is the largest size accepted; 65537 and 50,000,000 must be refused.
  for (const std::uintmax_t size : {std::uintmax_t{65536}, std::uintmax_t{65537}, std::uintmax_t{50'000'000}}) {
    // The size goes into the trace so a failure shows which one broke.
    SCOPED_TRACE(size);
    // Rewritten each time, so every size starts from the same 65536 bytes.
    writeFile(file, full, std::filesystem::perms(0600));
    // 65536 leaves the file as written; the larger sizes pad it with zero bytes.
    std::filesystem::resize_file(file, size);  // sparse beyond the written part
    // A fresh error string for each size.
    std::string error;
    // Loads the file at this size.
    const auto settings = loadSettingsFile(file, error);
    // Sizes up to 64 KiB must load.
    if (size <= 65536) {
      EXPECT_TRUE(settings) << error;
    } else {
      // Larger files must be refused.
      EXPECT_FALSE(settings);
      // The whole message is compared: the path and the size fault, nothing from the file.
      EXPECT_EQ(error, file.string() + ": larger than 64 KiB, too large for a settings file");
    }
  }
}

// The example settings file at VUSK_EXAMPLE_SETTINGS must parse as it is.
TEST(LoadSettingsFile, ExampleFileParses) {
  // A fresh temporary folder holds the copy.
  test::TempFolder folder;
  // The copy takes the name vusk.conf.
  const auto copy = folder.path() / "vusk.conf";
  // The example is copied rather than loaded in place, so its mode can be set.
  std::filesystem::copy_file(VUSK_EXAMPLE_SETTINGS, copy);
  // The example holds a password (checked below), so the copy is made readable by its owner only.
  std::filesystem::permissions(copy, std::filesystem::perms(0600));
  // The error string is printed only if the example fails.
  std::string error;
  // Loads the copy.
  const auto settings = loadSettingsFile(copy, error);
  // ASSERT stops the test if the example is refused.
  ASSERT_TRUE(settings) << error;
  // The example's host and mailbox are the ones checked here.
  EXPECT_EQ(settings->host, "smtp.example.invalid");
  // The example's port is 25, the starttls default.
  EXPECT_EQ(settings->port, 25);
  // The example's TLS mode is starttls.
  EXPECT_EQ(settings->tls.mode, mail::TlsMode::starttls);
  // The example's mailbox is checked exactly.
  EXPECT_EQ(settings->mailbox, "submit@example.invalid");
  // The example's password must equal kPassword.
  EXPECT_EQ(settings->password, kPassword);
  // The vendors' mailboxes are the directory's: the example names none.
  for (int row = 1; row <= vendors::kVendorCount; ++row) {
    // An empty sample override means the row falls back to the directory.
    EXPECT_EQ(settings->vendorOverrides.sample[row - 1], "") << row;
    // The false-positive overrides are empty too, for every row.
    EXPECT_EQ(settings->vendorOverrides.falsePositive[row - 1], "") << row;
  }
}

}  // namespace
}  // namespace vusk::settings::settings_test
