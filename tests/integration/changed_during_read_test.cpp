// A file changed while the workflow reads it for the mail, through the real
// relay: cut, rewritten in place and grown after the first piece was read
// (this program's `read` makes the change, see change_during_read.h). None
// may go out mixed or cut; the user is told, and a second Send of the file,
// now still, sends it whole.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "support/change_during_read.h"
#include "workflow_relay_fixture.h"

namespace vusk::workflow {
namespace {

class ChangedDuringRead : public WorkflowRelayTest, public testing::WithParamInterface<test::FileChange> {
 protected:
  ~ChangedDuringRead() override { ::unsetenv(test::kChangeDuringReadVariable); }

  // Random bytes over several of the reader's pieces, last written an hour ago.
  std::filesystem::path makeSample() {
    std::mt19937 generator(7);
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    const auto path = makeFile("sample.zip", bytes);
    test::backdate(path);
    return path;
  }
};

TEST_P(ChangedDuringRead, IsReportedAndNothingIsSent) {
  click(3);
  window.typeReplyAddress(kReplyAddress);
  const auto file = makeSample();
  window.scriptFileDialog(file.string());
  workflow->browseForFile();
  ASSERT_EQ(window.path(), file.string());

  const std::string request = test::changeRequest(GetParam().change, file);
  ASSERT_EQ(::setenv(test::kChangeDuringReadVariable, request.c_str(), 1), 0);
  EXPECT_EQ(pressSend(), failed(texts::kFileChangedWhileRead));
  // The file is read while the send goes on: a change found before DATA
  // resets the transaction, one found in the data closes the connection
  // before the data's end. Either way the relay keeps nothing.
  EXPECT_TRUE(relay.messages().empty());

  // Changed once only: the next Send reads it still and sends it as it is now.
  EXPECT_EQ(pressSend(), sent());
  const auto stored = relay.messages();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(check(stored[0], {"--to", vendorMailbox(3), "--attachment", "sample.zip", file.string()}), "ok\n");
}

INSTANTIATE_TEST_SUITE_P(Workflow, ChangedDuringRead, testing::ValuesIn(test::kFileChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vusk::workflow
