// The progress line: vusk-send draws it on standard error only when that is
// a terminal. script(1) gives the program a pseudo-terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "send_fixture.h"
#include "support/child_process.h"

namespace vusk::test {
namespace {

using testing::EndsWith;
using testing::HasSubstr;

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class TerminalProgress : public ::testing::Test, protected SendCommandFixture {
 protected:
  TerminalProgress() : SendCommandFixture(relayWith(RelayTls::plain)) {}
};

TEST_F(TerminalProgress, RedrawnLineRisesToAHundredPercentThenTheOutcome) {
  // Over a megabyte of base64: the transport reports it in several steps.
  makeFile(file("sample.zip"), 1'000'000);
  std::string command = "exec " + shellQuoted(VUSK_SEND_PROGRAM);
  // Random bytes, no archive: sent as they are.
  const std::vector<std::string> arguments{"--config", settingsFile.string(), "--vendors", "1", "--as-is",
                                           file("sample.zip").string()};
  for (const auto& argument : arguments) command += " " + shellQuoted(argument);

  const ProgramResult result = runProgram({"timeout", "-k", "5", "60", "script", "-qec", command, "/dev/null"});

  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr("\r发送邮件中..   0%"));
  EXPECT_THAT(result.output, HasSubstr("100%"));
  EXPECT_THAT(result.output, HasSubstr("100%  1.4 / 1.4 MB\r\nwaiting for the server's answer...\r\n发送成功\r\n"))
      << "the wait for the server's answer, then the outcome, each on a line of its own";
  std::vector<int> shares;
  const std::regex percent("(\\d+)%");
  for (std::sregex_iterator at(result.output.begin(), result.output.end(), percent), end; at != end; ++at)
    shares.push_back(std::stoi((*at)[1]));
  ASSERT_GE(shares.size(), 3u) << result.output;
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end())) << result.output;
  EXPECT_EQ(shares.back(), 100);
  ASSERT_EQ(relay.messages().size(), 1u);
}

}  // namespace
}  // namespace vusk::test
