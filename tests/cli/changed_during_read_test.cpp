// vusk-send reading a file that changes under it, against the real relay:
// cut, rewritten in place, grown, each right after the program's first read
// from it (a preloaded `read` makes the change, see change_during_read.h).
// The program says so, exits 2 and sends nothing; run again on the file,
// now still, it sends it whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mail/mime/base64.h"
#include "send_fixture.h"
#include "support/change_during_read.h"

namespace vusk::test {
namespace {

using testing::HasSubstr;
using testing::Not;

class ChangedDuringRead : public ::testing::TestWithParam<FileChange>, protected SendCommandFixture {
 protected:
  ChangedDuringRead() : SendCommandFixture(relayWith(RelayTls::plain)) {}

  // The variables that make vusk-send's reads change the file `how`.
  std::vector<std::string> changing(const char* how, const std::filesystem::path& file) {
    std::vector<std::string> variables{"LD_PRELOAD=" VUSK_CHANGE_DURING_READ_MODULE,
                                       std::string(kChangeDuringReadVariable) + "=" + changeRequest(how, file)};
    // A sanitized program insists on its runtime coming first; the
    // preloaded `read` only stands in front of it, which it tolerates.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
      variables.push_back(std::string("ASAN_OPTIONS=") + asan + ":verify_asan_link_order=0");
    return variables;
  }
};

TEST_P(ChangedDuringRead, ExitsTwoAndSendsNothing) {
  const auto sample = file("sample.zip");
  // Over several of the reader's pieces, last written an hour ago.
  makeFile(sample, 3 * 1024 * 1024 + 17, 5);
  backdate(sample);

  const SendResult changed = send({"--vendors", "2", sample.string()}, changing(GetParam().change, sample));
  EXPECT_EQ(changed.exitCode, 2) << changed.out << changed.err;
  EXPECT_THAT(changed.err, HasSubstr("文件在读取时被改动，请重新发送!"));
  EXPECT_EQ(changed.out, "");
  // The file is read while the send goes on: a change found before DATA
  // resets the transaction, one found in the data closes the connection
  // before the data's end. Either way the relay keeps nothing.
  EXPECT_TRUE(relay.messages().empty());
  for (const std::string& secret : {relay.password(), mail::base64Encode(relay.password(), false)})
    EXPECT_THAT(changed.out + changed.err, Not(HasSubstr(secret)));

  const SendResult again = send({"--vendors", "2", sample.string()});
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  const auto stored = relay.messages();
  ASSERT_EQ(stored.size(), 1u);
  const ProgramResult check =
      checkStoredMail(stored[0], {"--to", vendorMailbox(2), "--attachment", "sample.zip", sample.string()});
  EXPECT_EQ(check.exitCode, 0) << check.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedDuringRead, testing::ValuesIn(kFileChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vusk::test
