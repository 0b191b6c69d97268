// The checked file reader on POSIX systems: pipes, devices, files of the
// proc file system, modes and links.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "checked_file_kinds.h"
#include "platform/checked_file.h"
#include "support/temp_folder.h"

namespace vusk::platform::checked_file_test {
namespace {

fs::path makeFifo(const fs::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    PosixKinds, CheckedFileKind,
    testing::Values(
        KindCase{"Fifo", [](const fs::path& folder) { return makeFifo(folder / "pipe.zip"); }, UINT64_MAX,
                 FileProblem::notRegularFile},
        KindCase{"SymlinkToFifo",
                 [](const fs::path& folder) {
                   makeFifo(folder / "pipe");
                   fs::create_symlink(folder / "pipe", folder / "link.zip");
                   return folder / "link.zip";
                 },
                 UINT64_MAX, FileProblem::notRegularFile},
        KindCase{"CharacterDevice", [](const fs::path&) { return fs::path("/dev/null"); }, UINT64_MAX,
                 FileProblem::notRegularFile},
        // Files of the proc file system report size 0 but have content.
        KindCase{"ProcFileReportingSizeZero", [](const fs::path&) { return fs::path("/proc/self/mountinfo"); },
                 UINT64_MAX, std::nullopt},
        KindCase{"ProcFileOverTheMaximum", [](const fs::path&) { return fs::path("/proc/self/mountinfo"); }, 16,
                 FileProblem::tooLarge}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckedFile, ProcFileReportsNoSizeButIsReadWhole) {
  const fs::path proc = "/proc/self/mountinfo";
  ASSERT_EQ(fs::file_size(proc), 0u);
  const CheckedFile read = readCheckedFile(proc, UINT64_MAX);
  ASSERT_TRUE(read.ok());
  EXPECT_GT(read.bytes.size(), 0u);
  EXPECT_NE(read.bytes.view().find(" / "), std::string::npos);  // the root mount's line
}

TEST(CheckedFile, UnreadableFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: mode 000 does not stop root from reading the file";
  test::TempFolder folder("vusk-checked-file");
  writeFile(folder.path() / "locked.zip", "secret");
  fs::permissions(folder.path() / "locked.zip", fs::perms::none);
  EXPECT_EQ(readCheckedFile(folder.path() / "locked.zip", UINT64_MAX).problem, FileProblem::unreadable);
}

// The name is given to a pipe and back to a file over and over while it is
// read: whichever the reader meets between its look at the name and its
// open, it ends at once (a blocking open of the pipe would wait for ever),
// with the file's content or notRegularFile.
TEST(CheckedFile, NameSwappedBetweenFileAndPipeNeverBlocks) {
  test::TempFolder folder("vusk-checked-file");
  const fs::path file = folder.path() / "file";
  const fs::path pipe = makeFifo(folder.path() / "pipe");
  const fs::path path = folder.path() / "sample.zip";
  writeFile(file, "content");
  fs::create_symlink(file, path);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (bool toPipe = true; !stop; toPipe = !toPipe) {
      const fs::path next = folder.path() / "next";
      fs::create_symlink(toPipe ? pipe : file, next);
      fs::rename(next, path);  // atomic: the name always exists
    }
  });
  int read = 0, refused = 0;
  for (int round = 0; round < 10000; ++round) {
    const CheckedFile result = readCheckedFile(path, UINT64_MAX);
    if (result.ok()) {
      EXPECT_EQ(result.bytes.view(), "content");
      ++read;
    } else {
      EXPECT_EQ(result.problem, FileProblem::notRegularFile);
      ++refused;
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(read + refused, 10000);
}

}  // namespace
}  // namespace vusk::platform::checked_file_test
