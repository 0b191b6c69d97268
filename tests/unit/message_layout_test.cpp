#include "mail/message_layout.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "hex_bytes.h"

namespace vusk::mail {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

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

std::string headerLine(const std::string& header, const std::string& name) {
  const auto at = header.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const auto begin = at + 2;
  return header.substr(begin, header.find("\r\n", begin) - begin);
}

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
  EXPECT_EQ(layout.joined(), header + "cGxhaW4=\r\n" + "\r\n.\r\n");
}

// The system's own use: two vendors, a reply address, sample.zip.
TEST(MessageLayout, GoldenSubmission) {
  MailMessage message;
  message.setClock(fixedClock(480));
  message.from = {"", "submit@example.org"};
  message.toList = {{"", "virus_doctor@trendmicro.com"}, {"", "samples@eset.com"}};
  message.replyTo = {"", "analyst@example.net"};
  // VUSK病毒样本收集体系提交"病毒样本文件"-Sample file
  message.subject = fromHex(
      "5655534bb2a1b6bed1f9b1becad5bcafcce5cfb5cce1bdbb22b2a1b6bed1f9b1becec4bcfe222d53616d706c652066696c65");
  // 该文件是用户提交的"病毒样本文件"\r\n用户要说的话：\r\nUsers want to say：\r\nplease look
  message.body = fromHex(
      "b8c3cec4bcfecac7d3c3bba7cce1bdbbb5c422b2a1b6bed1f9b1becec4bcfe220d0ad3c3bba7d2aacbb5b5c4bbb0a3ba0d0a5573657273"
      "2077616e7420746f20736179a3ba0d0a706c65617365206c6f6f6b");
  const auto attachment = loadAttachmentFile(VUSK_UNIT_DATA_DIR "/sample.zip");
  ASSERT_TRUE(attachment);
  message.attachments.push_back(*attachment);
  EXPECT_EQ(MessageLayout(message).joined(), readFile(VUSK_UNIT_DATA_DIR "/sample_submission.eml"));
}

TEST(AttachmentPartHead, NameForms) {
  struct Case {
    std::string name;
    std::string contentType;
    std::string disposition;
  };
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
    EXPECT_EQ(attachmentPartHead(attachment),
              "\r\n\r\n--#BOUNDARY#\r\nContent-Type: application/octet-stream; " + c.contentType +
                  "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; " + c.disposition +
                  "\r\n\r\n")
        << c.name;
  }
}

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
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/ten.zip") << "0123456789";
  ASSERT_EQ(::mkfifo((dir + "/pipe.zip").c_str(), 0600), 0);
  const struct {
    std::string path;
    std::uint64_t maxBytes;
    platform::FileProblem problem;
  } cases[] = {
      {"", UINT64_MAX, platform::FileProblem::missing},
      {dir + "/", UINT64_MAX, platform::FileProblem::missing},  // names no file
      {dir + "/no-such-file.zip", UINT64_MAX, platform::FileProblem::missing},
      {dir, UINT64_MAX, platform::FileProblem::notRegularFile},
      {dir + "/pipe.zip", UINT64_MAX, platform::FileProblem::notRegularFile},
      {dir + "/ten.zip", 9, platform::FileProblem::tooLarge},
  };
  for (const auto& c : cases) {
    const auto loaded = loadAttachmentFile(c.path, c.maxBytes);
    EXPECT_FALSE(loaded) << c.path;
    EXPECT_EQ(loaded.problem(), c.problem) << c.path;
  }
  const auto loaded = loadAttachmentFile(dir + "/ten.zip", 10);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded.problem(), std::nullopt);
  EXPECT_EQ(loaded->bytes(), "0123456789");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vusk::mail
