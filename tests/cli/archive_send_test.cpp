// vusk-send's look inside FILE before the log-in: a file that is not an
// archive the password opens is refused with what was found, before any
// connection, unless --pack (the stored attachment is the encrypted ZIP)
// or --as-is (the original) says what to do with it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "send_fixture.h"
#include "support/child_process.h"

namespace vusk::test {
namespace {

using ::testing::HasSubstr;

class ArchiveSend : public ::testing::Test, protected SendCommandFixture {
 protected:
  ArchiveSend() : SendCommandFixture(relayWith(RelayTls::plain)) {}

  std::filesystem::path makeTextFile(const std::string& name) {
    const auto path = file(name);
    std::ofstream(path, std::ios::binary) << "only words, named like an archive\n";
    return path;
  }
  std::vector<std::string> arguments(const std::filesystem::path& sent, std::vector<std::string> more = {}) {
    std::vector<std::string> all{"--config", settingsFile.string(), "--vendors", "4"};
    all.insert(all.end(), more.begin(), more.end());
    all.push_back(sent.string());
    return all;
  }
};

TEST_F(ArchiveSend, AFileThatIsNoEncryptedArchiveIsRefusedBeforeAnyConnection) {
  const auto words = makeTextFile("words.zip");
  const SendResult result = runSendUnanswered(arguments(words), home.path());
  EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
  EXPECT_THAT(result.err, HasSubstr("vusk-send: " + words.string() + ": 该文件不是压缩包"));
  EXPECT_THAT(result.err, HasSubstr("--pack"));
  EXPECT_THAT(result.err, HasSubstr("--as-is"));
  EXPECT_TRUE(relay.sessions().empty()) << "the relay was contacted";
  EXPECT_TRUE(relay.messages().empty());
}

TEST_F(ArchiveSend, PackSendsTheEncryptedZip) {
  const auto words = makeTextFile("样本 words.zip");
  const SendResult result = runSend(arguments(words, {"--pack"}), home.path());
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(runProgram({pythonExecutable(), VUSK_CHECK_PACKED_ZIP_SCRIPT, "--eml", messages[0].emlFile.string(),
                        "--password", "qelmo", "--original", words.string(), "--name", words.filename().string()})
                .output,
            "ok\n");
}

TEST_F(ArchiveSend, AsIsSendsTheOriginal) {
  const auto words = makeTextFile("words.zip");
  const SendResult result = runSendUnanswered(arguments(words, {"--as-is"}), home.path());
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(checkStoredMail(messages[0], {"--attachment", "words.zip", words.string()}).output, "ok\n");
}

TEST_F(ArchiveSend, BothAnswersAtOnceAreRefused) {
  const auto words = makeTextFile("words.zip");
  const SendResult result = runSendUnanswered(arguments(words, {"--pack", "--as-is"}), home.path());
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_THAT(result.err, HasSubstr("--pack and --as-is"));
  EXPECT_TRUE(relay.sessions().empty());
}

}  // namespace
}  // namespace vusk::test
