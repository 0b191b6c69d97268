#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mail/reason_texts.h"
#include "platform/native_path.h"
#include "support/scripted_peer.h"
#include "support/temp_folder.h"
#include "workflow/file_check.h"
#include "workflow/workflow.h"
#include "workflow/workflow_texts.h"
#include "workflow_fixture.h"

namespace vusk::workflow {
namespace {

class BrowseForFileTest : public WorkflowTest {
 protected:
  // A file of `size` bytes; sparse, so large sizes cost nothing.
  std::string makeFile(const std::string& name, std::uintmax_t size) {
    const auto path = folder.path() / platform::pathFromUtf8(name);
    std::ofstream(path).close();
    std::filesystem::resize_file(path, size);
    return platform::utf8Of(path);
  }

  // Browse and the statuses it showed.
  std::vector<std::string> browse(std::optional<std::string> choice) {
    const auto before = window.statuses().size();
    window.scriptFileDialog(std::move(choice));
    workflow->browseForFile();
    const auto all = window.statuses();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }

  test::TempFolder folder;
  const std::string checking{texts::kCheckingFile};
  // Files of zeros are no archives: the screenless window takes them as
  // they are when Browse asks.
  const std::string accepted{texts::kFileTakenAsIs};
  const std::string notFound{texts::kFileCheckFailed};
  const std::string tooLarge{texts::kFileTooLarge};
  const std::string tooLargeForServer{texts::kFileTooLargeForServer};
};

TEST_F(BrowseForFileTest, CancelBeforeAnyChoiceChecksTheEmptyName) {
  EXPECT_EQ(browse(std::nullopt), (std::vector{checking, notFound}));
  EXPECT_EQ(window.path(), "");
}

TEST_F(BrowseForFileTest, SizeIsCheckedAgainstTheDecimalLimit) {
  struct Case {
    std::uintmax_t size;
    bool accepted;
  };
  const Case cases[] = {
      {0, true},
      {19'999'999, true},
      {20'000'000, false},
      {20'971'520, false},  // 20 MiB
      // Sizes that a 32-bit count would wrap to small ones.
      {4'294'967'296, false},
      {4'294'967'296 + 100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string path = makeFile("sample-" + std::to_string(c.size) + ".zip", c.size);
    window.setPath("");
    EXPECT_EQ(browse(path), (std::vector{checking, c.accepted ? accepted : tooLarge}));
    EXPECT_EQ(window.path(), c.accepted ? path : "");
    EXPECT_EQ(fileSizeOf(path), static_cast<std::int64_t>(c.size));
  }
}

TEST_F(BrowseForFileTest, RefusedChoiceKeepsTheAcceptedPath) {
  const std::string good = makeFile("good.zip", 10);
  const std::string large = makeFile("large.zip", 20'000'000);
  browse(good);
  EXPECT_EQ(browse(large), (std::vector{checking, tooLarge}));
  EXPECT_EQ(window.path(), good);
  EXPECT_EQ(browse(folder.path().string() + "/missing.zip"), (std::vector{checking, notFound}));
  EXPECT_EQ(window.path(), good);
}

TEST_F(BrowseForFileTest, CancelRechecksTheLastChoice) {
  const std::string file = makeFile("sample.zip", 10);
  browse(file);
  window.setPath("");
  EXPECT_EQ(browse(std::nullopt), (std::vector{checking, accepted}));
  EXPECT_EQ(window.path(), file);

  std::filesystem::remove(file);
  EXPECT_EQ(browse(std::nullopt), (std::vector{checking, notFound}));
  EXPECT_EQ(window.path(), file);
}

// A folder has nothing that could be attached.
TEST_F(BrowseForFileTest, FolderIsNotAccepted) {
  EXPECT_EQ(browse(folder.path().string()), (std::vector{checking, notFound}));
  EXPECT_EQ(fileSizeOf(folder.path().string()), -1);
  EXPECT_EQ(window.path(), "");
}

TEST_F(BrowseForFileTest, ChineseFileNameIsAcceptedAsItIs) {
  const std::string path = makeFile("样本 文件.zip", 3);
  EXPECT_EQ(browse(path), (std::vector{checking, accepted}));
  EXPECT_EQ(window.path(), path);
}

// Once the log-in has said how large a message the server takes, a file
// whose mail would be larger is refused at Browse, with the words of the
// same refusal at Send; before it, only our own limit counts.
TEST_F(BrowseForFileTest, AFileWhoseMailTheServerWouldRefuseIsRefusedOnceTheLimitIsKnown) {
  const std::string fits = makeFile("fits.zip", 3'600'000);  // a mail of about 4.93 MB
  const std::string over = makeFile("over.zip", 3'700'000);  // about 5.06 MB
  EXPECT_EQ(browse(over), (std::vector{checking, accepted}));

  test::ScriptedPeer peer;
  peer.addConnection(test::PeerScript()
                         .send("220 peer ready\r\n")
                         .expect("EHLO ", "250-peer\r\n250 SIZE 5000000\r\n")
                         .expect("QUIT", "221 bye\r\n"));
  ASSERT_TRUE(connection.connectSmtpServer({mail::TlsMode::none, {}}, "127.0.0.1", peer.port(), "submit@vusk.test",
                                           "secret"));
  EXPECT_EQ(browse(fits), (std::vector{checking, accepted}));
  EXPECT_EQ(browse(over), (std::vector{checking, tooLargeForServer}));
  EXPECT_EQ(window.path(), fits);
  const auto shown = window.shownMessages();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().kind, Message::Kind::fileTooLargeForServer);
  std::string refusal(mail::reasons::kMessageTooLarge);
  refusal.replace(refusal.find("%1"), 2, "5.1");
  refusal.replace(refusal.find("%2"), 2, "5.0");
  EXPECT_EQ(window.messages().back(), refusal);
  EXPECT_TRUE(connection.disconnectSmtpServer());
}

}  // namespace
}  // namespace vusk::workflow
