// The private folder the packed ZIP is made in: the user's alone, and gone
// with everything in it, also when the process that made it was killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/private_folder.h"
#include "support/temp_folder.h"

namespace vusk::platform {
namespace {

// TMPDIR pointed at a folder of the test's own while it lives.
class PrivateFolderTest : public ::testing::Test {
 protected:
  PrivateFolderTest() {
    const char* before = getenv("TMPDIR");
    if (before) previous_ = before;
    setenv("TMPDIR", temporary.path().c_str(), 1);
  }
  ~PrivateFolderTest() override {
    if (previous_.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", previous_.c_str(), 1);
  }

  std::size_t entries() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temporary.path())) ++count;
    return count;
  }

  test::TempFolder elsewhere;  // made before TMPDIR points into `temporary`
  test::TempFolder temporary;

 private:
  std::string previous_;
};

TEST_F(PrivateFolderTest, IsTheUsersAloneAndGoesWithItsContent) {
  const auto outside = elsewhere.path() / "kept.txt";
  std::ofstream(outside) << "not the folder's";
  std::string path;
  {
    auto folder = PrivateFolder::create();
    ASSERT_TRUE(folder);
    path = folder->path();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), temporary.path());
    struct stat status {};
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(status.st_uid, geteuid());

    std::ofstream(std::filesystem::path(path) / "sample.zip") << "packed";
    std::filesystem::create_directory(std::filesystem::path(path) / "inner");
    std::ofstream(std::filesystem::path(path) / "inner" / "more") << "more";
    std::filesystem::create_symlink(outside, std::filesystem::path(path) / "link");

    // Moved, it is removed once, by its new owner.
    PrivateFolder moved = std::move(*folder);
    folder.reset();
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(entries(), 0u);
  EXPECT_TRUE(std::filesystem::exists(outside)) << "a link's target is not the folder's";
}

// A process killed in the middle of a send leaves its folder: the next
// folder made removes it, and leaves those of living processes and those
// that are not ours.
TEST_F(PrivateFolderTest, FoldersOfEndedProcessesAreRemovedByTheNextOne) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto folder = PrivateFolder::create();
    if (folder) std::ofstream(std::filesystem::path(folder->path()) / "sample.zip") << "left behind";
    kill(getpid(), SIGKILL);  // no destructor runs
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(entries(), 1u) << "the killed process's folder is left";

  // A living process's folder (this one's parent), and a folder of that
  // name another user could have made open to all.
  const auto living = temporary.path() / (std::string(kPrivateFolderPrefix) + std::to_string(getppid()) + "-abcdef");
  std::filesystem::create_directory(living);
  std::filesystem::permissions(living, std::filesystem::perms::owner_all);
  const auto open = temporary.path() / (std::string(kPrivateFolderPrefix) + std::to_string(child) + "-opened");
  std::filesystem::create_directory(open);
  std::filesystem::permissions(open, std::filesystem::perms::all);

  const auto folder = PrivateFolder::create();
  ASSERT_TRUE(folder);
  std::size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(temporary.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(std::string(kPrivateFolderPrefix) + std::to_string(child) + "-") &&
        entry.path() != open)
      ADD_FAILURE() << "left: " << name;
    ++left;
  }
  EXPECT_EQ(left, 3u);  // the new one, the living one's and the open one
  EXPECT_TRUE(std::filesystem::exists(living));
  EXPECT_TRUE(std::filesystem::exists(open));
}

TEST(PrivateFolderName, NamesItsProcess) {
  EXPECT_EQ(privateFolderOwnerProcess("vusk-private-1234-a1b2c3"), 1234u);
  EXPECT_FALSE(privateFolderOwnerProcess("vusk-private-1234"));
  EXPECT_FALSE(privateFolderOwnerProcess("vusk-private--x"));
  EXPECT_FALSE(privateFolderOwnerProcess("vusk-test-12-x"));
}

}  // namespace
}  // namespace vusk::platform
