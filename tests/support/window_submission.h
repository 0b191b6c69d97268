#pragma once

// One submission made through a window, the same on every system: the
// inputs a test gives the window, and the message as a server receives it,
// with the two lines that differ from run to run (the date and the random
// Message-ID) set to fixed values. The Linux and the Windows window must
// both put exactly the bytes of tests/unit/data/window_submission.eml on
// the wire.

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace vusk::test {

// The vendor rows ticked, in this order, with the settings' mailboxes
// "vendor<row>@vendor.test"; the account "submitter@vusk.test".
inline constexpr int kSubmissionRows[] = {3, 1};
inline constexpr const char* kSubmissionReplyAddress = "me@example.test";
// Two lines, typed with the line end of the system's edit box.
inline constexpr const char* kSubmissionMessageFirstLine = "请尽快分析";
inline constexpr const char* kSubmissionMessageSecondLine = "please look";
// The file chosen in the open-file dialog (UTF-8 name) and its bytes.
inline constexpr const char* kSubmissionFileName = "样本 文件.zip";
inline constexpr char kSubmissionFileData[] = "PK\x05\x06\0\0\0\0 two vendors, one file";
inline constexpr std::string_view kSubmissionFileBytes{kSubmissionFileData, sizeof kSubmissionFileData - 1};

// The message from the bytes a server received on one connection: from
// after the DATA command to the final dot's line, with the Date and
// Message-ID lines' values made fixed. Empty when no message was sent.
inline std::string submittedMessage(const std::string& received) {
  const std::string dataCommand = "\r\nDATA\r\n";
  const auto begin = received.find(dataCommand);
  if (begin == std::string::npos) return {};
  const auto end = received.find("\r\n.\r\n", begin);
  if (end == std::string::npos) return {};
  std::string message = received.substr(begin + dataCommand.size(), end + 2 - begin - dataCommand.size());
  const auto fix = [&](const std::string& name, const std::string& value) {
    const auto at = message.find("\r\n" + name + ": ");
    if (at == std::string::npos) return;
    const auto valueAt = at + 2 + name.size() + 2;
    message.replace(valueAt, message.find("\r\n", valueAt) - valueAt, value);
  };
  fix("Date", "Sun, 13 Dec 2026 12:00:00 +0800");
  fix("Message-ID", "<0123456789abcdef0123456789abcdef@vusk.test>");
  return message;
}

// The message both windows must send, as tests/unit/data/window_submission.eml
// holds it; empty when the file cannot be read.
inline std::string expectedSubmission() {
  std::ifstream golden(VUSK_WINDOW_SUBMISSION_GOLDEN, std::ios::binary);
  return {std::istreambuf_iterator<char>(golden), std::istreambuf_iterator<char>()};
}

}  // namespace vusk::test
