#pragma once

// A relay, a settings file for it and a folder for the files to send: what
// every test of vusk-send starts from.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "send_command.h"
#include "support/relay_fixture.h"
#include "support/temp_folder.h"

namespace vusk::test {

// The two kinds' subjects and body prefixes in UTF-8, as a reader of the
// mail sees them.
inline constexpr const char* kSampleSubject = "VUSK病毒样本收集体系提交\"病毒样本文件\"-Sample file";
inline constexpr const char* kSampleBodyPrefix =
    "该文件是用户提交的\"病毒样本文件\"\r\n如果加密 请尝试密码\"qelmo\"\r\n"
    "Submitters think this file is virus or Malware!\r\n"
    "If the file encryption ,Please try password: qelmo\r\n\r\n用户要说的话：\r\nUsers want to say：\r\n";
inline constexpr const char* kFalsePositiveSubject = "VUSK病毒样本收集体系提交\"可疑误报文件\"-Error alarm";
inline constexpr const char* kFalsePositiveBodyPrefix =
    "该文件是用户提交的\"可疑误报文件\"\r\n如果加密 请尝试密码\"qelmo\"\r\n"
    "Submitters think this file is Error alarm!\r\n"
    "If the file encryption ,Please try password: qelmo\r\n\r\n用户要说的话：\r\nUsers want to say：\r\n";
// What vusk-send prints for a mail the server took, and before a reason.
inline constexpr const char* kSentLine = "发送成功\n";
inline constexpr const char* kSendFailedPrefix = "发送失败 错误原因:";
inline constexpr const char* kConnectFailed = "连接服务器失败！";

// Relay options for `tls` with the default account.
inline RelayOptions relayWith(RelayTls tls, std::vector<std::string> refusedRecipients = {}) {
  RelayOptions options;
  options.tls = tls;
  options.refusedRecipients = std::move(refusedRecipients);
  return options;
}

class SendCommandFixture {
 protected:
  explicit SendCommandFixture(RelayOptions options) : relay(std::move(options)) {
    writeSettingsFile(settingsFile, settingsFor(relay));
  }

  // vusk-send with the fixture's settings file and `arguments`, and
  // `environment` ("NAME=value") besides the usual variables.
  SendResult send(std::vector<std::string> arguments, const std::vector<std::string>& environment = {}) {
    arguments.insert(arguments.begin(), {"--config", settingsFile.string()});
    return runSend(arguments, home.path(), environment);
  }

  std::filesystem::path file(const std::string& name) const { return home.path() / name; }

  TestRelay relay;
  TempFolder home{"vusk-cli"};
  std::filesystem::path settingsFile = home.path() / "vusk.conf";
};

// Python's email package reads the stored message: every mismatch, or "ok".
inline ProgramResult checkStoredMail(const StoredMessage& message, const std::vector<std::string>& arguments) {
  return runPythonChecker(VUSK_CHECK_EML_SCRIPT, message.emlFile, arguments);
}

}  // namespace vusk::test
