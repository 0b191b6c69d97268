// The IMAP response reader and what it reads, without a server: responses
// in any pieces, the caps, and the dates.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "mail/imap/imap_dates.h"
#include "mail/imap/imap_response.h"
#include "mail/imap/imap_response_data.h"

namespace vusk::mail::imap {
namespace {

using namespace std::chrono_literals;
using Status = ImapResponseReader::Status;

// Everything the reader makes of `bytes` fed in pieces of `piece` bytes:
// the responses, and the fault if it stopped.
struct Cut {
  std::vector<ImapResponse> responses;
  std::string fault;
};

// Feeds `bytes` to a fresh reader `piece` bytes at a time and drains every finished response after
// each append. substr clips the last piece, so 10 bytes in pieces of 4 go as 4, 4 and 2. The loop
// stops at the first fault, and the responses taken before it stay in the result.
Cut cut(const std::string& bytes, std::size_t piece, std::size_t literalLimit = ImapResponseReader::kMaxLiteralBytes) {
  ImapResponseReader reader;
  reader.setLiteralLimit(literalLimit);
  Cut result;
  for (std::size_t at = 0; at < bytes.size() && result.fault.empty(); at += piece) {
    reader.append(std::string_view(bytes).substr(at, piece));
    ImapResponse response;
    // take reports needMore once the buffered bytes hold no whole response; any status other than
    // fault means `response` was filled.
    for (Status status; (status = reader.take(response)) != Status::needMore;) {
      if (status == Status::fault) {
        result.fault = reader.fault();
        break;
      }
      result.responses.push_back(response);
    }
  }
  return result;
}

TEST(ImapResponseReader, CutsTheSameResponsesWhateverPiecesTheyComeIn) {
  // A literal that holds CR LF and what looks like a literal's announcement,
  // an empty literal, a quoted "{5}" at a line's end that is none.
  const std::string body = "Subject: x {5}\r\n\r\n{3}\r\nabc";
  // The announced size is counted from `body`, so the literal holds exactly the body. `{0}` makes
  // an empty second literal. The quoted "{5}" ends a line but must stay plain text.
  const std::string bytes = "* 2 FETCH (UID 7 BODY[]<0> {" + std::to_string(body.size()) + "}\r\n" + body +
                            " X-EMPTY {0}\r\n)\r\n* OK \"{5}\"\r\n+ go ahead\r\nW3 OK [READ-ONLY] done\r\n";

  const Cut whole = cut(bytes, bytes.size());
  ASSERT_EQ(whole.fault, "");
  ASSERT_EQ(whole.responses.size(), 4u);
  const ImapResponse& fetch = whole.responses[0];
  EXPECT_EQ(fetch.kind, ImapResponse::Kind::untagged);
  ASSERT_EQ(fetch.literals.size(), 2u);
  EXPECT_EQ(fetch.literals[0].bytes, body);
  EXPECT_EQ(fetch.literals[1].bytes, "");
  std::string fault;
  const auto fetched = fetchResponse(fetch, fault);
  ASSERT_TRUE(fetched) << fault;
  EXPECT_EQ(fetched->uid, 7u);
  EXPECT_EQ(fetched->body, body);
  EXPECT_EQ(whole.responses[1].text, "OK \"{5}\"");
  EXPECT_TRUE(whole.responses[1].literals.empty());
  EXPECT_EQ(whole.responses[2].kind, ImapResponse::Kind::continuation);
  EXPECT_EQ(whole.responses[3].kind, ImapResponse::Kind::tagged);
  EXPECT_EQ(whole.responses[3].tag, "W3");
  EXPECT_EQ(whole.responses[3].text, "OK [READ-ONLY] done");

  // Pieces of 1 to 39 bytes cut the stream inside announcements, CR LF pairs and literal bodies.
  // Each cutting must give the same texts, and the same literal positions and bytes, as the single
  // whole feed.
  for (std::size_t piece = 1; piece < 40; ++piece) {
    const Cut pieces = cut(bytes, piece);
    ASSERT_EQ(pieces.fault, "") << "pieces of " << piece;
    ASSERT_EQ(pieces.responses.size(), whole.responses.size()) << "pieces of " << piece;
    for (std::size_t i = 0; i < whole.responses.size(); ++i) {
      EXPECT_EQ(pieces.responses[i].text, whole.responses[i].text) << "pieces of " << piece;
      ASSERT_EQ(pieces.responses[i].literals.size(), whole.responses[i].literals.size());
      for (std::size_t l = 0; l < whole.responses[i].literals.size(); ++l) {
        EXPECT_EQ(pieces.responses[i].literals[l].at, whole.responses[i].literals[l].at);
        EXPECT_EQ(pieces.responses[i].literals[l].bytes, whole.responses[i].literals[l].bytes);
      }
    }
  }
}

struct FaultCase {
  const char* name;
  std::string bytes;
  std::string fault;  // words the fault holds
  std::size_t literalLimit = ImapResponseReader::kMaxLiteralBytes;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ImapResponseFault : public testing::TestWithParam<FaultCase> {};

TEST_P(ImapResponseFault, StopsTheReaderHoldingNoMoreThanOneResponse) {
  const FaultCase& c = GetParam();
  // Fed in pieces the size of a read.
  const Cut result = cut(c.bytes, 16 * 1024, c.literalLimit);
  // The fault is matched as a substring, so each case names only words the message must hold.
  EXPECT_NE(result.fault.find(c.fault), std::string::npos) << result.fault;
  // Each case's bytes make up a single response, so the fault must come before that response is
  // handed out.
  EXPECT_TRUE(result.responses.empty());
}

// LiteralsOverAMebibyteInAll: each 600000-byte literal is under 1048576 on its own, but together
// they make 1200000. LiteralOverTheLimit announces 11 bytes against a limit of 10.
INSTANTIATE_TEST_SUITE_P(
    Protocol, ImapResponseFault,
    testing::Values(
        FaultCase{"LineOverTheCap", "* OK " + std::string(ImapResponseReader::kMaxLineBytes, 'a') + "\r\n", "longer"},
        // The cap counts the lines between literals together.
        FaultCase{"LinesBetweenLiteralsOverTheCap",
                  "* X (" + std::string(40 * 1024, 'a') + " {1}\r\nb " + std::string(40 * 1024, 'c') + ")\r\n",
                  "longer"},
        FaultCase{"LiteralOverTheLimit", "* 1 FETCH (BODY[]<0> {11}\r\n0123456789a)\r\n", "11 bytes", 10},
        FaultCase{"LiteralsOverAMebibyteInAll",
                  "* X {600000}\r\n" + std::string(600000, 'a') + " {600000}\r\n" + std::string(600000, 'b') + "\r\n",
                  "in one response"},
        FaultCase{"AnnouncementTooLongForANumber", "* X {99999999999999999999}\r\n", "literal"},
        FaultCase{"Nul", std::string("* OK a\0b\r\n", 10), "NUL"},
        FaultCase{"BareLf", "* OK fine\n", "LF alone"},
        FaultCase{"BareCr", "* OK one\rtwo\r\n", "CR"},
        FaultCase{"NoTag", "\r\n", "not a response"},
        FaultCase{"EightBitTag", "\xff\xfe OK\r\n", "not a response"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImapResponseValues, ANestingAsDeepAsALineAllowsIsSkipped) {
  // Nests 30000 parentheses deep inside one line. fetchResponse must skip the unknown X-DEEP item
  // and still find UID 4 after it.
  const std::string bytes = "* 1 FETCH (X-DEEP " + std::string(30000, '(') + std::string(30000, ')') + " UID 4)\r\n";
  const Cut result = cut(bytes, bytes.size());
  ASSERT_EQ(result.responses.size(), 1u) << result.fault;
  std::string fault;
  const auto fetched = fetchResponse(result.responses[0], fault);
  ASSERT_TRUE(fetched) << fault;
  EXPECT_EQ(fetched->uid, 4u);
}

TEST(ImapDates, InternalDatesInAnyZoneAreMomentsInUtc) {
  using std::chrono::sys_days;
  using std::chrono::year;
  // A calendar day at midnight UTC.
  const auto at = [](int y, unsigned m, unsigned d) { return sys_days(year(y) / m / d); };
  struct Case {
    const char* text;
    std::optional<std::chrono::system_clock::time_point> moment;
  };
  // A zone of -0700 is seven hours behind UTC, so 02:44:25 local is 09:44:25 UTC. With +0130,
  // 00:10 on 7 Jan is 22:40 UTC on 6 Jan. A space-padded day and a lowercase month are accepted.
  // Feb 30, an unknown month, a missing zone and hour 24 all give no moment.
  const Case cases[] = {
      {"17-Jul-1996 02:44:25 -0700", at(1996, 7, 17) + 9h + 44min + 25s},
      {" 7-Jan-2027 00:10:00 +0130", at(2027, 1, 6) + 22h + 40min},
      {"7-jan-2027 00:10:00 +0000", at(2027, 1, 7) + 10min},
      {"30-Feb-2026 00:00:00 +0000", std::nullopt},
      {"14-Dex-2026 08:00:00 +0000", std::nullopt},
      {"14-Dec-2026 08:00:00", std::nullopt},
      {"14-Dec-2026 24:00:00 +0000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(internalDate(c.text), c.moment) << c.text;
}

TEST(ImapDates, TheSearchDateIsTheDayBeforeInUtc) {
  using std::chrono::sys_days;
  using std::chrono::year;
  // The result is the UTC day before the moment's own day. 00:05 on 1 Jan 2027 gives 31 Dec 2026,
  // and 1 Mar 2028 gives 29 Feb because 2028 is a leap year.
  EXPECT_EQ(searchDateBefore(sys_days(year(2027) / 1 / 1) + 5min), "31-Dec-2026");
  EXPECT_EQ(searchDateBefore(sys_days(year(2028) / 3 / 1) + 23h), "29-Feb-2028");
}

}  // namespace
}  // namespace vusk::mail::imap
