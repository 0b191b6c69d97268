/*
 * Checks how a MailMessage becomes mail text: the Date line's zone, the optional header lines, the
 * folding of long To and Reply-To fields, a whole submission against a stored .eml file, message
 * identifiers, attachment part heads and attachment loading. A fixed clock makes every Date line
 * predictable. headerLine, fieldLines and unfolded pull fields out of a composed header so folded
 * and unfolded forms can be compared.
 */
#include "mail/mime/message_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "hex_bytes.h"
#include "mail/mime/attachment_file.h"
#include "mail/mime/base64.h"
#include "mail/mime/message_id.h"
#include "support/non_regular_file.h"

namespace vusk::mail {
namespace {

// Read in binary so the CRLF line ends are compared byte for byte with the composed message.
std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// tm_year counts from 1900 and tm_mon from 0, so these fields give Wed, 10 Apr 2013 02:12:59; only
// the UTC offset changes between clocks.
LocalClock fixedClock(int utcOffsetMinutes) {
  return [utcOffsetMinutes] {
    LocalTime time;
    time.fields.tm_year = 2013 - 1900;
    time.fields.tm_mon = 3;
    time.fields.tm_mday = 10;
    time.fields.tm_wday = 3;
    time.fields.tm_hour = 2;
    time.fields.tm_min = 12;
    time.fields.tm_sec = 59;
    time.utcOffsetMinutes = utcOffsetMinutes;
    return time;
  };
}

// Searching for CRLF before the name keeps "To" from matching inside "Reply-To". So a field at the
// very start of the header is not found, and an empty string comes back. Only the first line of a
// folded field is returned.
std::string headerLine(const std::string& header, const std::string& name) {
  const auto at = header.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const auto begin = at + 2;
  return header.substr(begin, header.find("\r\n", begin) - begin);
}

// Offsets in minutes become a sign and hhmm: 330 gives +0530, and -30 gives -0030, so the sign
// stays even when the hours are zero.
TEST(ComposeHeader, DateLineTimeZones) {
  const std::pair<int, const char*> cases[] = {
      {480, "+0800"}, {-180, "-0300"}, {0, "+0000"}, {330, "+0530"}, {-210, "-0330"}, {-30, "-0030"},
  };
  for (const auto& [offset, zone] : cases) {
    MailMessage message;
    message.setClock(fixedClock(offset));
    EXPECT_EQ(headerLine(message.composeHeader(), "Date"), std::string("Date: Wed, 10 Apr 2013 02:12:59 ") + zone);
  }
}

// Bcc mailboxes never reach the header, To mailboxes are joined by a comma without a blank, and
// even an ASCII body goes out as base64.
TEST(ComposeHeader, OptionalLinesAndSinglePart) {
  MailMessage message;
  message.setClock(fixedClock(480));
  message.from = {"", "me@x.y"};
  message.toList = {{"", "a@x"}, {"Lab", "b@y"}};
  message.ccList = {{"", "c@z"}};
  message.bccList = {{"", "hidden@z"}};
  message.subject = "ASCII subject";
  message.body = "plain";
  const std::string header = message.composeHeader();
  EXPECT_EQ(header,
            "From: me@x.y\r\nTo: a@x,Lab <b@y>\r\nCc: c@z\r\nSubject: ASCII subject\r\n"
            "Date: Wed, 10 Apr 2013 02:12:59 +0800\r\nMIME-Version: 1.0\r\n"
            "Content-type: text/plain; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: base64\r\n\r\n");
  EXPECT_EQ(header.find("hidden"), std::string::npos);

  // A single-part message: header, the body's base64 lines, the final dot.
  const MessageLayout layout(message);
  // "plain" in base64 is cGxhaW4=, then CRLF, then an empty line and the lone dot that ends the
  // data.
  EXPECT_EQ(layout.joined(), header + "cGxhaW4=\r\n" + "\r\n.\r\n");
}

// The lines of one header field (its first line and its continuation lines).
std::vector<std::string> fieldLines(const std::string& header, const std::string& name) {
  std::vector<std::string> lines;
  // A field at offset 0 has no CRLF before it; any other is found after one. Lines are then
  // collected while the next line begins with a blank.
  auto at = header.find(name + ": ");
  if (at != 0) at = header.find("\r\n" + name + ": ") + 2;
  while (true) {
    const auto end = header.find("\r\n", at);
    lines.push_back(header.substr(at, end - at));
    if (header.compare(end + 2, 1, " ") != 0) return lines;
    at = end + 2;
  }
}

// The field as one line again: a fold after a list's comma added its blank,
// any other replaced a blank that was there.
std::string unfolded(const std::vector<std::string>& lines) {
  std::string text;
  // The lines are joined again with CRLF first, so that both kinds of fold can be undone below.
  for (const auto& line : lines) text += (text.empty() ? "" : "\r\n") + line;
  // Example: "To: a,\r\n b" becomes "To: a,b", because the blank after a comma was added by the
  // fold.
  for (auto at = text.find(",\r\n "); at != std::string::npos; at = text.find(",\r\n ")) text.erase(at + 1, 3);
  // Any other fold kept the blank it broke at: "x\r\n y" becomes "x y".
  for (auto at = text.find("\r\n "); at != std::string::npos; at = text.find("\r\n ")) text.erase(at, 2);
  return text;
}

struct FoldCase {
  const char* name;
  std::vector<Mailbox> to;
  Mailbox replyTo;
  // A per-case bound: 78 where a field can break at commas or blanks, more where encoded words or
  // unbreakable addresses set the length.
  std::size_t longestLine;  // of the To and Reply-To lines
};

// Lets gtest show the case name instead of the bytes of its mailboxes.
void PrintTo(const FoldCase& c, std::ostream* out) { *out << c.name; }

std::vector<Mailbox> repeated(const std::vector<Mailbox>& mailboxes, int times) {
  std::vector<Mailbox> list;
  for (int round = 0; round < times; ++round) list.insert(list.end(), mailboxes.begin(), mailboxes.end());
  return list;
}

// Gives "analyst0 analyst1 ..." cut to length, a long name with blanks to break at.
std::string words(std::size_t length) {
  std::string text;
  for (int word = 0; text.size() < length; ++word) text += (text.empty() ? "" : " ") + ("analyst" + std::to_string(word));
  return text.substr(0, length);
}

class FoldedAddressFields : public testing::TestWithParam<FoldCase> {};

// Long address fields are folded so no line comes near the 998 characters a
// server takes; unfolded they are the fields of old, and the mailboxes are
// those given.
TEST_P(FoldedAddressFields, KeepEveryLineShortAndMeanTheSame) {
  MailMessage message;
  message.setClock(fixedClock(480));
  message.from = {"", "submit@example.org"};
  message.toList = GetParam().to;
  message.replyTo = GetParam().replyTo;
  const std::string header = message.composeHeader();

  std::string joinedTo;
  // The expected field is built the same way composeHeader joins To: mailboxText of each mailbox,
  // comma-separated.
  for (const auto& mailbox : message.toList) joinedTo += (joinedTo.empty() ? "" : ",") + mailboxText(mailbox);
  const auto toLines = fieldLines(header, "To");
  const auto replyLines = fieldLines(header, "Reply-To");
  // Both sides are unfolded, so the test holds whether or not the expected single line would
  // itself have been folded.
  EXPECT_EQ(unfolded(toLines), unfolded({"To: " + joinedTo}));
  EXPECT_EQ(unfolded(replyLines), unfolded({"Reply-To: " + mailboxText(message.replyTo)}));
  for (const auto& lines : {toLines, replyLines}) {
    for (const auto& line : lines) {
      EXPECT_LE(line.size(), GetParam().longestLine) << line;
      EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << "a line of blanks only";
    }
  }
}

// In the last case, an address of 242 letters plus "@example.org" is 254 characters. With its
// brackets that makes 256, and with "Reply-To: " in front it makes 266, since an address cannot be
// broken.
INSTANTIATE_TEST_SUITE_P(
    Folding, FoldedAddressFields,
    testing::Values(
        FoldCase{"SixtyVendorsTwiceOver",
                 repeated({{"", "virus_doctor@trendmicro.com"}, {"", "samples@eset.com"}}, 60),
                 {"", "analyst@example.net"}, 78},
        FoldCase{"ReplyNameOfThreeThousandCharacters", {{"", "samples@eset.com"}},
                 {words(3000), "analyst@example.net"}, 78},
        // No blank to break at: the name goes out as encoded words, each on a
        // line of its own after the first (which follows "Reply-To: ").
        FoldCase{"ReplyNameWithoutBlanks", {{"", "samples@eset.com"}},
                 {std::string(3000, 'x'), "analyst@example.net"}, 85},
        // 1,000 GBK characters (中): encoded words, as always.
        FoldCase{"ChineseReplyName", {{"", "samples@eset.com"}},
                 {[] {
                    std::string name;
                    // 1000 copies of the two-byte GBK character, 2000 bytes with no blank
                    // anywhere.
                    for (int i = 0; i < 1000; ++i) name += fromHex("d6d0");
                    return name;
                  }(),
                  "analyst@example.net"},
                 85},
        FoldCase{"NamedVendorsRepeated",
                 repeated({{"Trend Micro virus doctor", "virus_doctor@trendmicro.com"},
                           {fromHex("d6d0cec4"), "samples@eset.com"}},
                          40),
                 {"", "analyst@example.net"}, 85},
        // Blanks a display name is made of: no line of blanks alone.
        FoldCase{"ReplyNameWithRunsOfBlanks", {{"", "samples@eset.com"}},
                 {"a" + std::string(70, ' ') + "b" + std::string(74, ' ') + "c" + std::string(200, ' ') + "d",
                  "analyst@example.net"},
                 85},
        FoldCase{"LongestAddresses", repeated({{"", std::string(240, 'a') + "@example.org"}}, 10),
                 {"Analyst", std::string(242, 'b') + "@example.org"}, 10 + 256}),
    [](const auto& info) { return std::string(info.param.name); });

// A line that fits stays as it was, byte for byte; one character more and
// it breaks after a comma.
TEST(ComposeHeader, ToLineFoldsOnlyPastSeventyEightCharacters) {
  // "To: " (4) plus 36, the comma and 37 is exactly 78 and stays on one line. One more "x" makes
  // 79, and the fold comes right after the comma, the next line starting with a blank.
  MailMessage message;
  message.setClock(fixedClock(480));
  // "To: " and two addresses of 36 and 37 characters and the comma: 78.
  const std::string first = std::string(25, 'a') + "@vendor.one";
  const std::string second = std::string(26, 'b') + "@vendor.two";
  message.toList = {{"", first}, {"", second}};
  EXPECT_EQ(headerLine(message.composeHeader(), "To"), "To: " + first + "," + second);
  message.toList = {{"", first}, {"", second + "x"}};
  const std::string header = message.composeHeader();
  EXPECT_NE(header.find("\r\nTo: " + first + ",\r\n " + second + "x\r\n"), std::string::npos) << header;
}

// The system's own use: two vendors, a reply address, sample.zip.
TEST(MessageLayout, GoldenSubmission) {
  MailMessage message;
  message.setClock(fixedClock(480));
  message.from = {"", "submit@example.org"};
  message.toList = {{"", "virus_doctor@trendmicro.com"}, {"", "samples@eset.com"}};
  message.replyTo = {"", "analyst@example.net"};
  // A fixed identifier, since newMessageId would give a random one and the stored file could not
  // match.
  message.messageId = "0123456789abcdef0123456789abcdef@example.org";
  // VUSK病毒样本收集体系提交"病毒样本文件"-Sample file
  message.subject = fromHex(
      "5655534bb2a1b6bed1f9b1becad5bcafcce5cfb5cce1bdbb22b2a1b6bed1f9b1becec4bcfe222d53616d706c652066696c65");
  // 该文件是用户提交的"病毒样本文件"\r\n用户要说的话：\r\nUsers want to say：\r\nplease look
  message.body = fromHex(
      "b8c3cec4bcfecac7d3c3bba7cce1bdbbb5c422b2a1b6bed1f9b1becec4bcfe220d0ad3c3bba7d2aacbb5b5c4bbb0a3ba0d0a5573657273"
      "2077616e7420746f20736179a3ba0d0a706c65617365206c6f6f6b");
  // VUSK_UNIT_DATA_DIR is a macro that must name the folder of the test data; sample.zip and the
  // .eml file are read from it.
  const auto attachment = loadAttachmentFile(VUSK_UNIT_DATA_DIR "/sample.zip");
  ASSERT_TRUE(attachment);
  message.attachments.push_back(*attachment);
  EXPECT_EQ(MessageLayout(message).joined(), readFile(VUSK_UNIT_DATA_DIR "/sample_submission.eml"));
}

// Every mail gets an identifier of its own, under the sender's domain.
TEST(MessageId, UniqueRandomAndUnderTheSendersDomain) {
  std::set<std::string> seen;
  // A thousand identifiers, each with 32 lowercase hex digits (128 bits) before "@", the sender's
  // domain after it, and no repeats. A sender without "@" gets localhost; substr(33) skips the 32
  // digits and the "@".
  for (int i = 0; i < 1000; ++i) {
    const std::string id = newMessageId("submit@mail.vusk.test");
    const auto at = id.find('@');
    ASSERT_NE(at, std::string::npos) << id;
    EXPECT_EQ(id.substr(at + 1), "mail.vusk.test");
    EXPECT_EQ(at, 32u) << "128 bits in hex: " << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), at) << id;
    EXPECT_TRUE(seen.insert(id).second) << "repeated: " << id;
  }
  EXPECT_EQ(newMessageId("no-domain").substr(33), "localhost");
}

TEST(AttachmentPartHead, NameForms) {
  struct Case {
    std::string name;
    std::string contentType;
    std::string disposition;
  };
  // A plain name goes bare, a name with blanks is quoted, and quote and backslash are escaped with
  // a backslash. A non-ASCII name becomes a UTF-8 encoded word in name= and a percent-escaped
  // filename*. CR LF therefore never appear raw in the head.
  const Case cases[] = {
      {"sample.zip", "name=sample.zip", "filename=sample.zip"},
      {"my file.zip", "name=\"my file.zip\"", "filename=\"my file.zip\""},
      {"a\"b\\c;d.zip", "name=\"a\\\"b\\\\c;d.zip\"", "filename=\"a\\\"b\\\\c;d.zip\""},
      {"\xe6\xa0\xb7\xe6\x9c\xac 1.zip",  // 样本 1.zip in UTF-8
       "name=\"=?utf-8?B?5qC35pysIDEuemlw?=\"", "filename*=utf-8''%E6%A0%B7%E6%9C%AC%201.zip"},
      // Not UTF-8 (Latin-1 "café.zip"): the stray byte goes out as U+FFFD.
      {"caf\xe9.zip", "name=\"=?utf-8?B?Y2Fm77+9LnppcA==?=\"", "filename*=utf-8''caf%EF%BF%BD.zip"},
      {"evil\r\nX-Injected: 1.zip", "name=\"=?utf-8?B?ZXZpbA0KWC1JbmplY3RlZDogMS56aXA=?=\"",
       "filename*=utf-8''evil%0D%0AX-Injected%3A%201.zip"},
  };
  for (const auto& c : cases) {
    const MailAttachment attachment{c.name, c.name, nullptr};
    // Each head begins with an empty line and the literal boundary marker "--#BOUNDARY#".
    EXPECT_EQ(attachmentPartHead(attachment),
              "\r\n\r\n--#BOUNDARY#\r\nContent-Type: application/octet-stream; " + c.contentType +
                  "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; " + c.disposition +
                  "\r\n\r\n")
        << c.name;
  }
}

// An empty file still loads, its base64 is a lone CRLF, and its name is the file name without the
// folder. An empty path, a missing file and a folder are refused.
TEST(LoadAttachmentFile, EmptyMissingAndDirectory) {
  const std::string dir = testing::TempDir();
  const std::string empty = dir + "/empty.zip";
  std::ofstream(empty).close();
  const auto loaded = loadAttachmentFile(empty);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->bytes(), "");
  EXPECT_EQ(base64Encode(loaded->bytes(), true), "\r\n");
  EXPECT_EQ(loaded->name, "empty.zip");
  EXPECT_FALSE(loadAttachmentFile(""));
  EXPECT_FALSE(loadAttachmentFile(dir + "/no-such-file.zip"));
  EXPECT_FALSE(loadAttachmentFile(dir));
}

// The caller learns which problem kept the file out.
TEST(LoadAttachmentFile, SaysWhichProblem) {
  const std::string dir = testing::TempDir() + "/vusk-attachment-problems";
  // Cleared first, so files left in this folder by another run cannot change the cases.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/ten.zip") << "0123456789";
  const std::string nonRegular = test::makeNonRegularFile(dir).string();
  // A path ending in "/" names no file and counts as missing. A folder and a non-regular file are
  // both notRegularFile. A ten-byte file over a cap of 9 is too large.
  const struct {
    std::string path;
    std::uint64_t maxBytes;
    platform::FileProblem problem;
  } cases[] = {
      {"", UINT64_MAX, platform::FileProblem::missing},
      {dir + "/", UINT64_MAX, platform::FileProblem::missing},  // names no file
      {dir + "/no-such-file.zip", UINT64_MAX, platform::FileProblem::missing},
      {dir, UINT64_MAX, platform::FileProblem::notRegularFile},
      {nonRegular, UINT64_MAX, platform::FileProblem::notRegularFile},
      {dir + "/ten.zip", 9, platform::FileProblem::tooLarge},
  };
  for (const auto& c : cases) {
    const auto loaded = loadAttachmentFile(c.path, c.maxBytes);
    EXPECT_FALSE(loaded) << c.path;
    EXPECT_EQ(loaded.problem(), c.problem) << c.path;
  }
  // A cap equal to the size is allowed: 10 bytes under a cap of 10 load with no problem.
  const auto loaded = loadAttachmentFile(dir + "/ten.zip", 10);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded.problem(), std::nullopt);
  EXPECT_EQ(loaded->bytes(), "0123456789");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vusk::mail
