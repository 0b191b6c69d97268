#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/native_path.h"
#include "support/temp_folder.h"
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
  const std::string accepted{texts::kFileAccepted};
  const std::string notFound{texts::kFileCheckFailed};
  const std::string tooLarge{texts::kFileTooLarge};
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

}  // namespace
}  // namespace vusk::workflow
