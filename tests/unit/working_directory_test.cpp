// The window programs' start in their own folder: the working directory
// moves there, and the settings file the user named relative to the folder
// the program was started in still names that file.
#include "platform/working_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/native_path.h"
#include "support/temp_folder.h"

namespace vusk::platform {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WorkingDirectoryTest : public ::testing::Test {
 protected:
  WorkingDirectoryTest() {
    // The same name in both folders: only the start folder's is the one meant.
    fs::create_directories(startFolder.path() / "conf");
    fs::create_directories(programDir);
    std::ofstream(startFolder.path() / "vusk.conf") << "start";
    std::ofstream(startFolder.path() / "conf" / "vusk.conf") << "start, conf";
    std::ofstream(programDir / "vusk.conf") << "program";
    fs::current_path(startFolder.path());
  }

  // The process's working directory goes back before the folders go: a
  // folder that is some process's working directory cannot be removed on
  // Windows.
  struct RestoreWorkingDirectory {
    fs::path before = fs::current_path();
    ~RestoreWorkingDirectory() {
      std::error_code ignored;
      fs::current_path(before, ignored);
    }
  };

  test::TempFolder startFolder{"vusk-start"};
  test::TempFolder installFolder{"vusk-install"};
  const fs::path programDir = installFolder.path() / pathFromUtf8("程序 目录");  // Chinese and a blank
  RestoreWorkingDirectory restore;
};

TEST_F(WorkingDirectoryTest, TheProgramFolderBecomesTheWorkingDirectory) {
  EXPECT_EQ(enterProgramDirectory(programDir, std::nullopt), std::nullopt);
  EXPECT_TRUE(fs::equivalent(fs::current_path(), programDir));
  // A name without a folder is now looked for beside the program.
  EXPECT_EQ(contentOf("vusk.conf"), "program");
}

TEST_F(WorkingDirectoryTest, ARelativeSettingsFileStillNamesTheFileInTheStartFolder) {
  struct Case {
    const char* given;
    const char* content;
  };
  const Case cases[] = {
      {"vusk.conf", "start"},
      {"conf/vusk.conf", "start, conf"},
      {"./conf/../vusk.conf", "start"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.given);
    fs::current_path(startFolder.path());
    const auto file = enterProgramDirectory(programDir, fs::path(each.given));
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(file->is_absolute()) << utf8Of(*file);
    EXPECT_TRUE(fs::equivalent(fs::current_path(), programDir));
    EXPECT_EQ(contentOf(*file), each.content);
  }
}

TEST_F(WorkingDirectoryTest, AnAbsoluteSettingsFileIsKeptAsGiven) {
  const fs::path absolute = startFolder.path() / "vusk.conf";
  EXPECT_EQ(enterProgramDirectory(programDir, absolute), absolute);
  EXPECT_TRUE(fs::equivalent(fs::current_path(), programDir));
}

TEST_F(WorkingDirectoryTest, AProgramFolderThatCannotBeEnteredLeavesTheWorkingDirectory) {
  for (const fs::path& folder : {fs::path(), installFolder.path() / "gone"}) {
    SCOPED_TRACE(utf8Of(folder));
    const auto file = enterProgramDirectory(folder, fs::path("vusk.conf"));
    EXPECT_TRUE(fs::equivalent(fs::current_path(), startFolder.path()));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(contentOf(*file), "start");
  }
}

}  // namespace
}  // namespace vusk::platform
