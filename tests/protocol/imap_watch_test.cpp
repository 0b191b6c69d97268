// The inbox watch against a scripted IMAP server over TLS: the log-in, the
// first search and fetch, IDLE and the poll, the end at the deadline or at
// stop(), and servers that break the protocol.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "faults/peer_certificates.h"
#include "mail/imap/mailbox_watch.h"
#include "mail/mime/base64.h"
#include "support/scripted_peer.h"
#include "support/wait_until.h"

namespace vusk::mail::imap {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using test::PeerScript;
using test::ScriptedPeer;
using Kind = WatchOutcome::Kind;

// The log-in name. It appears in the LOGIN line and in both OAuth responses. kPlainToken is a
// fixed literal, so changing the name means that token no longer matches.
const std::string kName = "watcher@example.org";
const std::string kPassword = "s3cret-pass";
// base64 of "\0" kName "\0" kPassword, and of kPassword.
const std::string kPlainToken = "AHdhdGNoZXJAZXhhbXBsZS5vcmcAczOqqkK1RACmv3G=";
// Checked, like the other secrets, to be absent from any outcome text. In the
// PlainRefusedEchoingTheToken case the server echoes it back.
const std::string kPasswordBase64 = "czOqqkK1RACmv3G=";
// XOAUTH2's response with kPassword as the token, in base64:
// "user=" kName ^A "auth=Bearer " kPassword ^A ^A.
const std::string kXoauth2Response = base64Encode("user=" + kName + "\x01" "auth=Bearer " + kPassword + "\x01\x01", false);
// The start of OAUTHBEARER's response, up to the port the peer was given,
// in base64 (whole groups of three bytes, so that it begins the whole).
std::string oauthbearerStart() {
  // Built from OAUTHBEARER's opening: the "n,a=" header with the name, then ^A-separated host and
  // port. The port is known only once the peer listens, so the string stops after "port=".
  std::string start = "n,a=" + kName + ",\x01host=127.0.0.1\x01port=";
  // Base64 encodes each three bytes on their own, so a prefix cut to whole groups encodes to a
  // prefix of the whole response. Here the start is 4 + 19 + 1 + 1 + 14 + 1 + 5 = 45 bytes, so
  // nothing is cut and it gives 60 characters. At 46 bytes, the last byte would be dropped,
  // because its group also holds port digits.
  start.resize(start.size() - start.size() % 3);
  return base64Encode(start, false);
}

// The send began at 08:00 UTC on 14 December 2026: SINCE names the day
// before, and messages the server received from 07:50 on count.
const auto kSince = std::chrono::sys_days(std::chrono::year(2026) / 12 / 14) + 8h;
// Every search the watch sends carries this criterion: the first one and those after IDLE or NOOP
// alike.
const std::string kSearchSince = " SINCE 13-Dec-2026";
// The sequence range is 1:* because the inbox holds fewer than 500 messages; with 1200 messages it
// becomes 701:*. The UID range is 1:* because no UID has been seen yet; after UID 6 the next
// search asks for UID 7:*.
const std::string kFirstSearch = "UID SEARCH 1:* UID 1:*" + kSearchSince;

// Kept short so that a silent or trickling server ends a test within kReplyTimeout * 5 +
// kPromptly, that is 400 * 5 + 1500 = 3500 ms.
constexpr milliseconds kReplyTimeout = 400ms;
// What the watch may take beyond the time it was asked to wait.
constexpr milliseconds kPromptly = 1500ms;

// The command the watch sends for each new message. Under IMAP, BODY.PEEK leaves \Seen unset. The
// partial range <0.N> caps the bytes at kMessagePrefixBytes. RFC822.SIZE gives the whole size,
// which the watch compares with the bytes received.
std::string fetchCommand(std::uint32_t uid) {
  return "UID FETCH " + std::to_string(uid) + " (UID RFC822.SIZE BODY.PEEK[]<0." +
         std::to_string(kMessagePrefixBytes) + ">)";
}

// A message's bytes as a FETCH response carries them, with its size.
std::string bodyResponse(int sequence, std::uint32_t uid, const std::string& bytes, std::size_t size) {
  // The size is passed apart from the bytes so that a reply can claim a message larger than its
  // literal, e.g. 900000 with a kMessagePrefixBytes literal, which makes the message truncated.
  // The brace count is bytes.size(), so the literal's announced length always matches what
  // follows.
  return "* " + std::to_string(sequence) + " FETCH (UID " + std::to_string(uid) + " RFC822.SIZE " +
         std::to_string(size) + " BODY[]<0> {" + std::to_string(bytes.size()) + "}\r\n" + bytes + ")\r\n";
}

// A small message that fits well under the prefix, so it comes back whole.
std::string message(const std::string& subject) {
  return "From: vendor@av.example\r\nSubject: " + subject + "\r\n\r\nReceived, thank you.\r\n";
}

// Greeted over implicit TLS with AUTH=PLAIN and SASL-IR, logged in; the
// capabilities after the log-in are `capabilities`; then EXAMINE INBOX with
// `exists` messages. The commands so far are W1 and W2.
PeerScript loggedInAndExamined(const std::string& capabilities = "IMAP4rev1 IDLE", int exists = 3) {
  // SASL-IR lets the token ride on the AUTHENTICATE line itself. The capabilities on the tagged OK
  // replace the greeting's, so no CAPABILITY command comes between the log-in and EXAMINE.
  // `exists` sets the message count, which shapes the first search's sequence range.
  return PeerScript()
      .startTls()
      .send("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN SASL-IR] ready\r\n")
      .expect("W1 AUTHENTICATE PLAIN " + kPlainToken, "W1 OK [CAPABILITY " + capabilities + "] in\r\n")
      .expect("W2 EXAMINE INBOX", "* FLAGS (\\Answered \\Seen)\r\n* " + std::to_string(exists) +
                                      " EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 7] ok\r\n"
                                      "W2 OK [READ-ONLY] examined\r\n");
}

// The first look finds nothing new (W3).
PeerScript nothingNew(int exists = 3) {
  // An untagged SEARCH with no numbers means no message matched. The watch's next command is then
  // W4.
  return loggedInAndExamined("IMAP4rev1 IDLE", exists).expect("W3 " + kFirstSearch, "* SEARCH\r\nW3 OK\r\n");
}

// LOGOUT answered as a server does it, BYE and then the tagged OK. It is the last step of every
// script whose watch ends in good order.
PeerScript logout(const std::string& tag) {
  return PeerScript().expect(tag + " LOGOUT", "* BYE bye\r\n" + tag + " OK out\r\n");
}

// One watch run's result: the outcome run returned, each message the handler received in order,
// and the time run took on the steady clock.
struct Watched {
  WatchOutcome outcome;
  std::vector<ArrivedMessage> handed;
  milliseconds took{};
};

// Each test first queues the server's side of a connection on peer. It then runs a watch against
// it and compares the outcome, the handed messages and the lines the peer recorded.
class ImapWatch : public testing::Test {
 protected:
  // Points at the peer's port on the loopback address and trusts the authority that issued the
  // peer's certificate. The empty method leaves the mechanism at automatic and makes `password`
  // the secret.
  ImapSettings settings(TlsMode mode = TlsMode::implicit, std::string password = kPassword) const {
    return ImapSettings{.host = "127.0.0.1",
                        .port = peer.port(),
                        .tls = {mode, faults::peerCertificates().authority.string()},
                        .loginName = kName,
                        .password = std::move(password),
                        .method = {}};
  }

  // Runs a watch for `duration`; the handler keeps each message and asks
  // for more until `messagesWanted` have come (never, when negative).
  Watched watch(milliseconds duration, ImapSettings watchSettings, int messagesWanted = -1,
                milliseconds pollInterval = 30s) {
    // A fresh watch on each call, so nothing carries over between two watches in one test.
    MailboxWatch mailboxWatch(makeSocketConnector(), std::move(watchSettings));
    mailboxWatch.setReplyTimeout(kReplyTimeout);
    mailboxWatch.setPollInterval(pollInterval);
    Watched watched;
    const auto start = std::chrono::steady_clock::now();
    // The deadline is start + duration, so 0 ms gives one already passed. The handler's result
    // says whether to go on. With messagesWanted 2, the first call returns 1 < 2, true, and the
    // second returns 2 < 2, false, which ends the watch.
    watched.outcome = mailboxWatch.run(kSince, start + duration, [&](const ArrivedMessage& arrived) {
      watched.handed.push_back(arrived);
      return messagesWanted < 0 || static_cast<int>(watched.handed.size()) < messagesWanted;
    });
    // Measured after run returns, so the time includes the log-out.
    watched.took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    return watched;
  }
  // Keeps the 30 s poll interval and the fixture's default settings.
  Watched watch(milliseconds duration, int messagesWanted = -1) {
    return watch(duration, settings(), messagesWanted);
  }

  // Waits until the given number of connections have run out of script steps. It then fails,
  // listing the problems, if the peer saw any line it did not expect.
  void expectScriptFollowed(std::size_t connections = 1) {
    ASSERT_TRUE(peer.waitUntilScriptsEnded(connections));
    EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
  }

  // The peer's 5 s step timeout is far above kReplyTimeout, so a step the server leaves unanswered
  // lets the watch's own timeout fire first.
  ScriptedPeer peer{test::PeerOptions{.stepTimeout = 5000ms, .certificate = faults::peerCertificates().server}};
};

// --- Log-in -----------------------------------------------------------------

struct LogInCase {
  // Also the suffix of the test's name, and all that PrintTo shows.
  std::string name;
  // Put in the settings. It differs from kPassword only in the literal case.
  std::string password;
  // The greeting's capabilities, then what follows it up to the log-in's
  // end; W<n> is the next command after it.
  std::string greetingCapabilities;
  // Begins right after the greeting and ends with the log-in's tagged reply.
  PeerScript exchange;
  // For example: 2 after a single-command log-in, 3 when CAPABILITY follows LOGIN, and 1 when the
  // watch sends no log-in at all.
  int nextTag;
  Kind kind;
  // Words of the server's the outcome shows.
  std::string serverWords = {};
  AuthMechanism mechanism = AuthMechanism::automatic;  // the settings' choice
};

// gtest finds this overload by argument-dependent lookup, so a failing case prints only its name
// instead of its scripts.
void PrintTo(const LogInCase& c, std::ostream* os) { *os << c.name; }

std::vector<LogInCase> logInCases() {
  return {
      {"PlainWithInitialResponse", kPassword, "IMAP4rev1 AUTH=PLAIN SASL-IR AUTH=LOGIN",
       PeerScript().expect("W1 AUTHENTICATE PLAIN " + kPlainToken, "W1 OK [CAPABILITY IMAP4rev1 IDLE] in\r\n"), 2,
       Kind::ended},
      {"PlainAfterTheChallenge", kPassword, "IMAP4rev1 AUTH=PLAIN",
       PeerScript()
           .expect("W1 AUTHENTICATE PLAIN", "+ \r\n")
           .expect(kPlainToken, "* CAPABILITY IMAP4rev1\r\nW1 OK in\r\n"),
       2, Kind::ended},
      // No capabilities with the OK: they are asked for after the log-in.
      {"LoginQuoted", kPassword, "IMAP4rev1",
       PeerScript()
           .expect("W1 LOGIN \"" + kName + "\" \"" + kPassword + "\"", "W1 OK in\r\n")
           .expect("W2 CAPABILITY", "* CAPABILITY IMAP4rev1 IDLE\r\nW2 OK\r\n"),
       3, Kind::ended},
      {"LoginWithLiteralPassword", "pa\"ss\\wd", "IMAP4rev1",
       PeerScript()
           .expect("W1 LOGIN \"" + kName + "\" {8}", "+ go ahead\r\n")
           .expect("pa\"ss\\wd", "W1 OK [CAPABILITY IMAP4rev1] in\r\n"),
       2, Kind::ended},
      {"LoginDisabled", kPassword, "IMAP4rev1 LOGINDISABLED", PeerScript(), 1, Kind::loginRefused},
      // The server echoes the password: its words are shown, the password
      // never.
      {"RefusedWithWords", kPassword, "IMAP4rev1",
       PeerScript().expect("W1 LOGIN", "W1 NO [AUTHENTICATIONFAILED] no such pair: " + kPassword + "\r\n"), 2,
       Kind::loginRefused, "[AUTHENTICATIONFAILED] no such pair: "},
      {"PlainRefusedEchoingTheToken", kPassword, "IMAP4rev1 AUTH=PLAIN SASL-IR",
       PeerScript().expect("W1 AUTHENTICATE PLAIN", "W1 NO bad token " + kPlainToken + " " + kPasswordBase64 + "\r\n"),
       2, Kind::loginRefused, "bad token "},
      // OAuth 2.0: as the settings name it; unasked only where the server
      // takes no log-in by name and password.
      {"Xoauth2AsTheSettingsName", kPassword, "IMAP4rev1 AUTH=PLAIN AUTH=XOAUTH2 SASL-IR",
       PeerScript().expect("W1 AUTHENTICATE XOAUTH2 " + kXoauth2Response, "W1 OK [CAPABILITY IMAP4rev1] in\r\n"), 2,
       Kind::ended, {}, AuthMechanism::xoauth2},
      {"OauthbearerWhenNothingElseIsTaken", kPassword, "IMAP4rev1 LOGINDISABLED AUTH=XOAUTH2 AUTH=OAUTHBEARER",
       PeerScript()
           .expect("W1 AUTHENTICATE OAUTHBEARER", "+ \r\n")
           .expect(oauthbearerStart(), "W1 OK [CAPABILITY IMAP4rev1] in\r\n"),
       2, Kind::ended},
      // A refused token's error challenge is answered with an empty
      // response; the refusal then names the error's status.
      {"Xoauth2RefusedWithTheErrorChallenge", kPassword, "IMAP4rev1 AUTH=XOAUTH2 SASL-IR",
       PeerScript()
           .expect("W1 AUTHENTICATE XOAUTH2 " + kXoauth2Response,
                   "+ " + base64Encode(R"({"status":"400","schemes":"Bearer","scope":"https://mail.example/"})", false) +
                       "\r\n")
           .expect("", "W1 NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)\r\n"),
       2, Kind::loginRefused, "[AUTHENTICATIONFAILED] Invalid credentials (Failure) (400)", AuthMechanism::xoauth2},
      {"NamedMechanismNotOffered", kPassword, "IMAP4rev1 AUTH=PLAIN", PeerScript(), 1, Kind::loginRefused,
       "the server does not offer the log-in mechanism the settings name (OAUTHBEARER)", AuthMechanism::oauthbearer},
      {"PlainRefusedAfterASecondChallenge", kPassword, "IMAP4rev1 AUTH=PLAIN",
       PeerScript()
           .expect("W1 AUTHENTICATE PLAIN", "+ \r\n")
           .expect(kPlainToken, "+ more?\r\n")
           .expect("*", "W1 BAD cancelled\r\n"),
       2, Kind::loginRefused, "cancelled"},
  };
}

// The fixture's peer and helpers, with one LogInCase per instance.
class ImapLogIn : public ImapWatch, public testing::WithParamInterface<LogInCase> {};

TEST_P(ImapLogIn, LogsInAsTheServerOffersOrIsRefusedWithItsWords) {
  const LogInCase& c = GetParam();
  // Every case is greeted over implicit TLS; only the greeting's capabilities differ.
  PeerScript script = PeerScript().startTls().send("* OK [CAPABILITY " + c.greetingCapabilities + "] ready\r\n");
  script.append(c.exchange);
  const std::string next = "W" + std::to_string(c.nextTag);
  // Only a successful log-in reaches EXAMINE, which reports an empty inbox.
  if (c.kind == Kind::ended)
    script.expect(next + " EXAMINE INBOX", "* 0 EXISTS\r\n" + next + " OK [READ-ONLY] ok\r\n");
  // On success, the tag of LOGOUT is the one after EXAMINE; otherwise it is the next tag. So
  // LoginDisabled ends with W1 LOGOUT, RefusedWithWords with W2 LOGOUT and LoginQuoted with W4
  // LOGOUT.
  script.append(logout(c.kind == Kind::ended ? "W" + std::to_string(c.nextTag + 1) : next));
  peer.addConnection(script);

  // A deadline already passed ends the watch once the inbox is open.
  ImapSettings watchSettings = settings(TlsMode::implicit, c.password);
  watchSettings.method.mechanism = c.mechanism;
  // The 0 ms deadline ends a successful watch as soon as the inbox is open.
  const Watched watched = watch(0ms, std::move(watchSettings));

  EXPECT_EQ(watched.outcome.kind, c.kind) << watched.outcome.text;
  EXPECT_EQ(watched.outcome.host, "127.0.0.1");
  // A prefix check. In the XOAUTH2 refusal, the expected text also ends with "(400)", the status
  // taken from the error challenge.
  if (!c.serverWords.empty()) {
    EXPECT_TRUE(watched.outcome.text.starts_with(c.serverWords)) << watched.outcome.text;
  }
  // Each form of the secret is searched for anywhere in the text: raw, as the PLAIN token, alone
  // in base64 and as the XOAUTH2 response. This holds even where the server echoed one of them.
  for (const auto& secret : {c.password, kPlainToken, kPasswordBase64, kXoauth2Response})
    EXPECT_EQ(watched.outcome.text.find(secret), std::string::npos) << watched.outcome.text;
  EXPECT_TRUE(watched.handed.empty());
  expectScriptFollowed();
}

// Test names come from the cases' names.
INSTANTIATE_TEST_SUITE_P(Protocol, ImapLogIn, testing::ValuesIn(logInCases()),
                         [](const auto& info) { return info.param.name; });

// The secret fetched for the watch: the token the source gives is the one
// sent; a source that gives none ends the watch before any connection.
class OneSecret : public SecretSource {
 public:
  // Holds either a token or a fault, and gives the same back on every fetch.
  explicit OneSecret(std::variant<std::string, SecretFault> given) : given_(std::move(given)) {}
  // The flag passed to fetch is not read here.
  std::variant<std::string, SecretFault> fetch(const std::atomic<bool>&) override { return given_; }

 private:
  std::variant<std::string, SecretFault> given_;
};

TEST_F(ImapWatch, TheFetchedSecretIsTheOneSentAndAMissingOneEndsTheWatchUnconnected) {
  // Differs from kPassword, so the expected XOAUTH2 line can only match the fetched token.
  const std::string token = "ya29.fetched-token";
  peer.addConnection(PeerScript()
                         .startTls()
                         .send("* OK [CAPABILITY IMAP4rev1 AUTH=XOAUTH2 SASL-IR] ready\r\n")
                         .expect("W1 AUTHENTICATE XOAUTH2 " +
                                     base64Encode("user=" + kName + "\x01" "auth=Bearer " + token + "\x01\x01", false),
                                 "W1 OK [CAPABILITY IMAP4rev1] in\r\n")
                         .expect("W2 EXAMINE INBOX", "* 0 EXISTS\r\nW2 OK [READ-ONLY] ok\r\n")
                         .append(logout("W3")));
  // An empty password leaves the source's token as the only secret the watch can send.
  ImapSettings fetched = settings(TlsMode::implicit, "");
  fetched.method = {.mechanism = AuthMechanism::xoauth2, .secretSource = std::make_shared<OneSecret>(token)};
  EXPECT_EQ(watch(0ms, std::move(fetched)).outcome.kind, Kind::ended);
  expectScriptFollowed();

  ImapSettings missing = settings(TlsMode::implicit, "");
  // The mechanism stays automatic; the source's fault alone ends the watch.
  missing.method.secretSource = std::make_shared<OneSecret>(SecretFault{.kind = SecretFault::Kind::timedOut});
  const Watched watched = watch(0ms, std::move(missing));
  EXPECT_EQ(watched.outcome.kind, Kind::secretUnavailable);
  EXPECT_EQ(watched.outcome.secretFault.kind, SecretFault::Kind::timedOut);
  // The count is still the first watch's single connection.
  EXPECT_EQ(peer.connectionCount(), 1u) << "the second watch connected";
}

TEST_F(ImapWatch, StarttlsNotOfferedEndsBeforeAnyCredential) {
  // No startTls step, so the connection stays plain text from the greeting on.
  peer.addConnection(PeerScript()
                         .send("* OK ready\r\n")
                         .expect("W1 CAPABILITY", "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\nW1 OK\r\n"));

  // The 5 s deadline is not what ends this watch; the missing STARTTLS capability does.
  const Watched watched = watch(5s, settings(TlsMode::starttls));

  EXPECT_EQ(watched.outcome.kind, Kind::secureChannelFailed);
  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  // Closed without a word after CAPABILITY, not even LOGOUT.
  ASSERT_TRUE(test::waitUntil([&] { return peer.connection(0).closedByClient; }, 2s));
  // The plain connection carried only the capability query, with no name, password or token.
  EXPECT_EQ(peer.lines(0), std::vector<std::string>{"W1 CAPABILITY"});
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
}

TEST_F(ImapWatch, StarttlsUpgradesThenLogsInAndForgetsWhatCameBefore) {
  // The greeting offers STARTTLS and disables LOGIN. After the upgrade, the watch asks for
  // capabilities again and uses only the new ones. That is why it sends AUTHENTICATE PLAIN, and
  // waits for a challenge because SASL-IR is no longer offered.
  peer.addConnection(PeerScript()
                         .send("* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready\r\n")
                         .expect("W1 STARTTLS", "W1 OK begin\r\n")
                         .startTls()
                         .expect("W2 CAPABILITY", "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\nW2 OK\r\n")
                         .expect("W3 AUTHENTICATE PLAIN", "+ \r\n")
                         .expect(kPlainToken, "W3 OK [CAPABILITY IMAP4rev1] in\r\n")
                         .expect("W4 EXAMINE INBOX", "* 0 EXISTS\r\nW4 OK\r\n")
                         .append(logout("W5")));

  const Watched watched = watch(0ms, settings(TlsMode::starttls));

  EXPECT_EQ(watched.outcome.kind, Kind::ended) << watched.outcome.text;
  expectScriptFollowed();
}

TEST_F(ImapWatch, LoggedInBeforeStarttlsCouldBeginIsRefused) {
  // A PREAUTH greeting means the session is already logged in over plain text, before any upgrade
  // could happen.
  peer.addConnection(PeerScript().send("* PREAUTH [CAPABILITY IMAP4rev1 STARTTLS] welcome\r\n"));

  const Watched watched = watch(5s, settings(TlsMode::starttls));

  EXPECT_EQ(watched.outcome.kind, Kind::secureChannelFailed);
  ASSERT_TRUE(test::waitUntil([&] { return peer.connection(0).closedByClient; }, 2s));
  // The watch sends nothing at all before closing.
  EXPECT_TRUE(peer.lines(0).empty());
}

TEST_F(ImapWatch, NoTlsIsRefusedBeforeConnecting) {
  // No TLS mode is refused from the settings alone.
  const Watched watched = watch(5s, settings(TlsMode::none));

  EXPECT_EQ(watched.outcome.kind, Kind::secureChannelFailed);
  EXPECT_EQ(peer.connectionCount(), 0u);
}

// --- The first look ---------------------------------------------------------

TEST_F(ImapWatch, HandsOverTheMessagesThatArrivedSinceTheSendOnceEachOldestFirst) {
  const std::string first = message("first answer");
  const std::string second(kMessagePrefixBytes, 'x');
  // The search lists UIDs out of order (9 5 6 8). The date fetch asks for them as the sorted,
  // compressed set 5:6,8:9. The FETCH, LIST and literal lines before SEARCH must be read past.
  peer.addConnection(
      loggedInAndExamined("IMAP4rev1")
          // Whatever a server says in passing is read, literals too.
          .expect("W3 " + kFirstSearch,
                  "* 1 FETCH (FLAGS (\\Seen))\r\n* LIST () \"/\" {5}\r\nINBOX\r\n* SEARCH 9 5 6 8\r\nW3 OK\r\n")
          // 6: 15 minutes before the send; 9: dated the day before in
          // another zone, yet after the send.
          .expect("W4 UID FETCH 5:6,8:9 (UID INTERNALDATE)",
                  "* 1 FETCH (UID 5 INTERNALDATE \"14-Dec-2026 07:55:00 +0000\")\r\n"
                  "* 2 FETCH (UID 6 INTERNALDATE \"14-Dec-2026 07:45:00 +0000\")\r\n"
                  "* 3 FETCH (INTERNALDATE {26}\r\n14-Dec-2026 09:30:00 +0100 UID 8)\r\n"
                  "* 4 FETCH (UID 9 INTERNALDATE \"13-Dec-2026 23:05:00 -1000\")\r\n"
                  "W4 OK\r\n")
          .expect("W5 " + fetchCommand(5), bodyResponse(1, 5, first, first.size()) + "W5 OK\r\n")
          // Gone meanwhile: nothing to hand over.
          .expect("W6 " + fetchCommand(8), "W6 OK\r\n")
          // The size and the bytes in responses of their own.
          .expect("W7 " + fetchCommand(9), "* 4 FETCH (UID 9 RFC822.SIZE 900000 FLAGS ())\r\n" +
                                               bodyResponse(4, 9, second, 900000) + "W7 OK\r\n")
          .append(logout("W8")));

  // In UTC, 5 is at 07:55, 8 at 08:30 (09:30 +0100) and 9 at 09:05 (23:05 -1000 the day before); 6
  // at 07:45 falls before 07:50. The fetch for 8 brings nothing, so 5 and then 9 are handed over.
  // With two handed, the handler returns false.
  const Watched watched = watch(60s, 2);

  EXPECT_EQ(watched.outcome.kind, Kind::ended) << watched.outcome.text;
  ASSERT_EQ(watched.handed.size(), 2u);
  EXPECT_EQ(watched.handed[0].uid, 5u);
  EXPECT_EQ(watched.handed[0].bytes, first);
  // Its size equals the bytes received.
  EXPECT_FALSE(watched.handed[0].truncated);
  EXPECT_EQ(watched.handed[1].uid, 9u);
  // The server claimed 900000 bytes but only kMessagePrefixBytes arrived.
  EXPECT_EQ(watched.handed[1].bytes.size(), kMessagePrefixBytes);
  EXPECT_TRUE(watched.handed[1].truncated);
  expectScriptFollowed();
}

TEST_F(ImapWatch, AHugeMailboxCostsTheNewestFiveHundredAtMost) {
  std::string manyUids;
  for (int uid = 1; uid <= 600; ++uid) manyUids += " " + std::to_string(uid);
  std::string dates;
  // Sequence numbers uid + 600 place UIDs 101..600 at messages 701..1200, the last 500 of the 1200
  // that exist. Only UID 600 is dated after the send; the rest fall on 1 December.
  for (int uid = 101; uid <= 600; ++uid)
    dates += "* " + std::to_string(uid + 600) + " FETCH (UID " + std::to_string(uid) + " INTERNALDATE \"" +
             (uid == 600 ? "14-Dec-2026 08:01:00 +0000" : "01-Dec-2026 08:00:00 +0000") + "\")\r\n";
  // 1200 - 500 + 1 = 701 gives the search's sequence range. The server still lists all 600 UIDs,
  // yet the dates are asked for only the 500 highest, 101:600.
  peer.addConnection(loggedInAndExamined("IMAP4rev1 IDLE", 1200)
                         .expect("W3 UID SEARCH 701:* UID 1:*" + kSearchSince, "* SEARCH" + manyUids + "\r\nW3 OK\r\n")
                         .expect("W4 UID FETCH 101:600 (UID INTERNALDATE)", dates + "W4 OK\r\n")
                         .expect("W5 " + fetchCommand(600), bodyResponse(1200, 600, "x", 1) + "W5 OK\r\n")
                         .append(logout("W6")));

  const Watched watched = watch(5s, 1);

  EXPECT_EQ(watched.outcome.kind, Kind::ended) << watched.outcome.text;
  ASSERT_EQ(watched.handed.size(), 1u);
  EXPECT_EQ(watched.handed[0].uid, 600u);
  expectScriptFollowed();
}

TEST_F(ImapWatch, ExamineRefusedIsTheMailboxUnavailable) {
  // The OK carries no capabilities, so the watch asks for them as W2, and EXAMINE becomes W3.
  peer.addConnection(PeerScript()
                         .startTls()
                         .send("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN SASL-IR] ready\r\n")
                         .expect("W1 AUTHENTICATE PLAIN", "W1 OK in\r\n")
                         .expect("W2 CAPABILITY", "* CAPABILITY IMAP4rev1\r\nW2 OK\r\n")
                         .expect("W3 EXAMINE INBOX", "W3 NO [SERVERBUG] mailbox locked\r\n")
                         .append(logout("W4")));

  const Watched watched = watch(5s);

  EXPECT_EQ(watched.outcome.kind, Kind::mailboxUnavailable);
  // The text is exactly the words after NO, with the response code included.
  EXPECT_EQ(watched.outcome.text, "[SERVERBUG] mailbox locked");
  expectScriptFollowed();
}

// --- Waiting ----------------------------------------------------------------

TEST_F(ImapWatch, IdleWakesOnExistsAndFetchesOnlyTheNewMessage) {
  const std::string answer = message("verdict");
  // The first look hands over UID 6, dated 08:00:01. The watch then idles. After 300 ms of
  // silence, the untagged EXISTS makes it send DONE and search again from UID 7.
  peer.addConnection(
      loggedInAndExamined()
          .expect("W3 " + kFirstSearch, "* SEARCH 6\r\nW3 OK\r\n")
          .expect("W4 UID FETCH 6 (UID INTERNALDATE)", "* 3 FETCH (UID 6 INTERNALDATE \"14-Dec-2026 08:00:01 +0000\")\r\nW4 OK\r\n")
          .expect("W5 " + fetchCommand(6), bodyResponse(3, 6, answer, answer.size()) + "W5 OK\r\n")
          .expect("W6 IDLE", "+ idling\r\n")
          .silence(300ms)
          .send("* 4 EXISTS\r\n* 1 RECENT\r\n")
          .expect("DONE", "W6 OK done\r\n")
          // The highest UID comes back even below the range asked for.
          .expect("W7 UID SEARCH 1:* UID 7:*" + kSearchSince, "* SEARCH 6 7\r\nW7 OK\r\n")
          .expect("W8 UID FETCH 7 (UID INTERNALDATE)", "* 4 FETCH (UID 7 INTERNALDATE \"14-Dec-2026 08:20:00 +0000\")\r\nW8 OK\r\n")
          .expect("W9 " + fetchCommand(7), bodyResponse(4, 7, answer, answer.size()) + "W9 OK\r\n")
          .append(logout("W10")));

  // Two messages wanted, so the watch ends after UID 7 instead of idling again.
  const Watched watched = watch(10s, 2);

  EXPECT_EQ(watched.outcome.kind, Kind::ended) << watched.outcome.text;
  ASSERT_EQ(watched.handed.size(), 2u);
  EXPECT_EQ(watched.handed[0].uid, 6u);
  EXPECT_EQ(watched.handed[1].uid, 7u);
  // Woken by the server, long before the deadline.
  EXPECT_LT(watched.took, 5s);
  expectScriptFollowed();
}

TEST_F(ImapWatch, WithoutIdlePollsWithNoop) {
  const std::string answer = message("polled");
  // No IDLE among the capabilities, so the watch waits between looks with NOOP. The EXISTS in W5's
  // reply starts a new search. That search's UID range is still 1:*, because the first look handed
  // nothing over.
  peer.addConnection(loggedInAndExamined("IMAP4rev1")
                         .expect("W3 " + kFirstSearch, "* SEARCH\r\nW3 OK\r\n")
                         .expect("W4 NOOP", "W4 OK\r\n")
                         .expect("W5 NOOP", "* 4 EXISTS\r\nW5 OK\r\n")
                         .expect("W6 UID SEARCH 1:* UID 1:*" + kSearchSince, "* SEARCH 12\r\nW6 OK\r\n")
                         .expect("W7 UID FETCH 12 (UID INTERNALDATE)",
                                 "* 4 FETCH (UID 12 INTERNALDATE \"14-Dec-2026 08:20:00 +0000\")\r\nW7 OK\r\n")
                         .expect("W8 " + fetchCommand(12), bodyResponse(4, 12, answer, answer.size()) + "W8 OK\r\n")
                         .append(logout("W9")));

  // A 300 ms poll interval and one message wanted.
  const Watched watched = watch(10s, settings(), 1, 300ms);

  EXPECT_EQ(watched.outcome.kind, Kind::ended) << watched.outcome.text;
  ASSERT_EQ(watched.handed.size(), 1u);
  EXPECT_EQ(watched.handed[0].uid, 12u);
  expectScriptFollowed();
  // Each NOOP a poll interval after the last look.
  const auto connection = peer.connection(0);
  // The time the peer received the given tag's NOOP, or a default time point if that NOOP never
  // came.
  const auto noop = [&](const std::string& tag) {
    for (const auto& line : connection.lines)
      if (line.text == tag + " NOOP") return line.at;
    return test::PeerClock::time_point{};
  };
  // The 290 ms bound leaves 10 ms of slack under the 300 ms interval for clock granularity.
  EXPECT_GE(noop("W5") - noop("W4"), 290ms);
}

TEST_F(ImapWatch, TheDeadlineEndsIdleWithDoneThenLogsOut) {
  // The watch idles with nothing new until the deadline. It then sends DONE, waits for the tagged
  // OK and logs out.
  peer.addConnection(nothingNew()
                         .expect("W4 IDLE", "+ idling\r\n")
                         .expect("DONE", "W4 OK done\r\n")
                         .append(logout("W5")));

  const Watched watched = watch(1500ms);

  EXPECT_EQ(watched.outcome.kind, Kind::ended) << watched.outcome.text;
  // The watch takes between 1500 and 3000 ms: never before the deadline and at most kPromptly
  // after it.
  EXPECT_GE(watched.took, 1500ms);
  EXPECT_LT(watched.took, 1500ms + kPromptly);
  expectScriptFollowed();
}

TEST_F(ImapWatch, IdleIsRenewedBeforeTheServerDropsIt) {
  peer.addConnection(nothingNew()
                         .expect("W4 IDLE", "+ idling\r\n")
                         .expect("DONE", "W4 OK done\r\n")
                         .expect("W5 IDLE", "+ idling\r\n"));
  // A watch run directly, so it can be stopped from another thread.
  MailboxWatch mailboxWatch(makeSocketConnector(), settings());
  mailboxWatch.setReplyTimeout(kReplyTimeout);
  // A 300 ms renewal, far below the 60 s deadline, so each renewal shows as a DONE followed by a
  // new IDLE.
  mailboxWatch.setIdleRenewal(300ms);
  // Stops the watch once the second IDLE arrives. Without this, the run would last until its 60 s
  // deadline.
  std::thread stopper([&] {
    test::waitUntil([&] { return test::linesStartingWith(peer.lines(0), "W5 IDLE") > 0; }, 10s);
    mailboxWatch.stop();
  });

  mailboxWatch.run(kSince, std::chrono::steady_clock::now() + 60s, [](const ArrivedMessage&) { return true; });
  stopper.join();

  expectScriptFollowed();
  const auto lines = peer.connection(0).lines;
  // The six lines are W1 AUTHENTICATE, W2 EXAMINE, W3 SEARCH, W4 IDLE, DONE and W5 IDLE. After the
  // stop, no DONE or LOGOUT follows.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4].text, "DONE");
  // The DONE that ends the first IDLE comes a renewal period, less 10 ms of slack, after that
  // IDLE.
  EXPECT_GE(lines[4].at - lines[3].at, 290ms);
}

TEST_F(ImapWatch, StopFromAnotherThreadEndsAWatchBlockedInIdleAtOnce) {
  // The script ends with IDLE's continuation, so the watch is left waiting on a server that says
  // nothing more.
  peer.addConnection(nothingNew().expect("W4 IDLE", "+ idling\r\n"));
  MailboxWatch mailboxWatch(makeSocketConnector(), settings());
  mailboxWatch.setReplyTimeout(kReplyTimeout);
  std::atomic<bool> stopped = false;
  std::chrono::steady_clock::time_point stopAt;
  std::thread stopper([&] {
    // Four lines mean W1 to W3 and W4 IDLE have arrived.
    test::waitUntil([&] { return peer.lines(0).size() >= 4; }, 10s);
    // Gives the watch time to block in IDLE before stop() is called.
    std::this_thread::sleep_for(200ms);
    stopAt = std::chrono::steady_clock::now();
    // Set before stop(), so the check below shows that the run ended because of this thread, not
    // its 60 s deadline.
    stopped = true;
    mailboxWatch.stop();
  });

  const auto outcome =
      mailboxWatch.run(kSince, std::chrono::steady_clock::now() + 60s, [](const ArrivedMessage&) { return true; });
  const auto returnedAt = std::chrono::steady_clock::now();
  stopper.join();

  ASSERT_TRUE(stopped);
  EXPECT_EQ(outcome.kind, Kind::stopped);
  // The run must return within 500 ms of stop().
  EXPECT_LT(returnedAt - stopAt, 500ms);
  // The last line is still W4 IDLE, so neither DONE nor LOGOUT was sent after the stop.
  EXPECT_EQ(peer.lines(0).back(), "W4 IDLE");
}

// --- Servers that break the protocol ---------------------------------------

struct HostileCase {
  // Also the suffix of the test's name.
  std::string name;
  // What the server does instead of answering the first message's fetch
  // (W5), after the greeting, log-in, EXAMINE, search and dates.
  PeerScript misbehaviour;
  // Every case listed keeps this default.
  Kind kind = Kind::serverFault;
  // Words the outcome's text holds.
  std::string words = {};
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// The Nul case gives its string an explicit length of 28, its byte count, so the NUL inside is
// kept. LiteralLargerThanAskedFor announces one byte more than kMessagePrefixBytes. LineWithoutEnd
// sends 70 KiB with no line end.
std::vector<HostileCase> hostileCases() {
  // A FETCH response for UID 5 up to the point where its body literal begins.
  const std::string opening = "* 1 FETCH (UID 5 RFC822.SIZE 10 BODY[]<0> ";
  return {
      {"Garbage", PeerScript().send("garbage\xff\xfe no reply\r\n"), Kind::serverFault, "not a response"},
      {"HttpInstead", PeerScript().send("HTTP/1.1 400 Bad Request\r\n"), Kind::serverFault, "tag"},
      {"LiteralOfAGigabyte", PeerScript().send(opening + "{1000000000}\r\nabc"), Kind::serverFault, "literal"},
      {"LiteralLargerThanAskedFor",
       PeerScript().send(opening + "{" + std::to_string(kMessagePrefixBytes + 1) + "}\r\n" +
                         std::string(kMessagePrefixBytes + 1, 'y') + ")\r\nW5 OK\r\n"),
       Kind::serverFault, "literal"},
      {"LineWithoutEnd", PeerScript().send("* OK " + std::string(70 * 1024, 'a')), Kind::serverFault, "line"},
      {"Nul", PeerScript().send(std::string("* 1 FETCH (UID 5 \0)\r\nW5 OK\r\n", 28)), Kind::serverFault, "NUL"},
      {"BareLineFeeds", PeerScript().send("* 1 FETCH (UID 5)\nW5 OK\n"), Kind::serverFault, "LF"},
      {"Silence", PeerScript(), Kind::serverFault, "no reply"},
      {"Bye", PeerScript().send("* BYE shutting down\r\n"), Kind::serverFault, "shutting down"},
      {"WrongTag", PeerScript().send("W9 OK fetched\r\n"), Kind::serverFault, "W9"},
      {"ClosedMidLiteral", PeerScript().send(opening + "{10}\r\nabcd").close(), Kind::serverFault, "closed"},
      {"UnreadableFetch", PeerScript().send("* 1 FETCH (UID 5 BODY[]<0> \"open\r\nW5 OK\r\n"), Kind::serverFault,
       "FETCH"},
      {"Trickle", PeerScript().trickle(opening + "{10}\r\n0123456789)\r\nW5 OK\r\n", 60ms), Kind::serverFault,
       "no reply"},
  };
}

// The fixture's peer and helpers, with one HostileCase per instance.
class HostileImapServer : public ImapWatch, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileImapServer, EndsTheWatchHandingNothingOver) {
  const HostileCase& c = GetParam();
  // W5 is expected but left unanswered; the case's misbehaviour stands in its place.
  peer.addConnection(loggedInAndExamined()
                         .expect("W3 " + kFirstSearch, "* SEARCH 5\r\nW3 OK\r\n")
                         .expect("W4 UID FETCH 5 (UID INTERNALDATE)",
                                 "* 1 FETCH (UID 5 INTERNALDATE \"14-Dec-2026 08:10:00 +0000\")\r\nW4 OK\r\n")
                         .expect("W5 " + fetchCommand(5))
                         .append(c.misbehaviour));

  // With a 60 s deadline, only the server's fault can end the watch in time.
  const Watched watched = watch(60s);

  EXPECT_EQ(watched.outcome.kind, c.kind) << watched.outcome.text;
  // The case's words, e.g. "W9" for the wrong tag, must appear somewhere in the text.
  EXPECT_NE(watched.outcome.text.find(c.words), std::string::npos) << watched.outcome.text;
  EXPECT_TRUE(watched.handed.empty());
  // A trickle is cut off after five reply time-outs.
  EXPECT_LT(watched.took, kReplyTimeout * 5 + kPromptly);
  // Nothing more is said to a server out of step: the connection is
  // closed without LOGOUT.
  test::waitUntil([&] { return peer.connection(0).closedByClient; }, 1s);
  // W6 would be the watch's next command, LOGOUT included.
  EXPECT_EQ(test::linesStartingWith(peer.lines(0), "W6"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Protocol, HostileImapServer, testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return info.param.name; });

// A server that misbehaves in its greeting, with the outcome kind and words expected.
struct HostileGreetingCase {
  std::string name;
  PeerScript greeting;
  Kind kind;
  std::string words = {};
};

void PrintTo(const HostileGreetingCase& c, std::ostream* os) { *os << c.name; }

class HostileGreeting : public ImapWatch, public testing::WithParamInterface<HostileGreetingCase> {};

TEST_P(HostileGreeting, EndsTheWatchBeforeTheLogIn) {
  const HostileGreetingCase& c = GetParam();
  // The greeting, or its absence, comes right after implicit TLS.
  peer.addConnection(PeerScript().startTls().append(c.greeting));

  // With a 60 s deadline, only the bad greeting ends the watch.
  const Watched watched = watch(60s);

  EXPECT_EQ(watched.outcome.kind, c.kind) << watched.outcome.text;
  EXPECT_NE(watched.outcome.text.find(c.words), std::string::npos) << watched.outcome.text;
  EXPECT_LT(watched.took, kReplyTimeout * 5 + kPromptly);
  // Neither log-in command was sent, so no credential left the watch.
  EXPECT_EQ(test::linesStartingWith(peer.lines(0), "W1 AUTHENTICATE"), 0u);
  EXPECT_EQ(test::linesStartingWith(peer.lines(0), "W1 LOGIN"), 0u);
}

// A BYE greeting counts as a refused log-in and shows the server's words. An SMTP banner, silence
// and a tagged greeting are server faults.
INSTANTIATE_TEST_SUITE_P(
    Protocol, HostileGreeting,
    testing::Values(HostileGreetingCase{"Bye", PeerScript().send("* BYE too many connections\r\n"), Kind::loginRefused,
                                        "too many connections"},
                    HostileGreetingCase{"Smtp", PeerScript().send("220 mail.example ESMTP\r\n"), Kind::serverFault},
                    HostileGreetingCase{"Silence", PeerScript(), Kind::serverFault, "no reply"},
                    HostileGreetingCase{"TaggedGreeting", PeerScript().send("W1 OK [CAPABILITY AUTH=PLAIN] hi\r\n"),
                                        Kind::serverFault}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vusk::mail::imap
