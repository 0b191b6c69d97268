// The checked file reader on POSIX systems: pipes, devices, files of the
// proc file system, modes and links.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// A writer that keeps changing a file through a shared memory map: each
// round writes its number at the start of every page, first to last. Such
// writes move neither the size nor (until written back) the times.
class MappedWriter {
 public:
  static constexpr std::size_t kPage = 4096;

  MappedWriter(const fs::path& file, std::size_t size) : size_(size) {
    fs::resize_file(file, size);
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("open failed");
    map_ = static_cast<char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ::close(fd);
    if (map_ == MAP_FAILED) throw std::runtime_error("mmap failed");
    writer_ = std::thread([this] {
      for (std::uint32_t round = 1; !stop_; ++round)
        for (std::size_t page = 0; page < size_ / kPage; ++page) std::memcpy(map_ + page * kPage, &round, 4);
    });
  }
  ~MappedWriter() {
    stop_ = true;
    writer_.join();
    ::munmap(map_, size_);
  }

  // Whether `bytes` is the file as it stood at one moment: the pages'
  // rounds fall by at most one, once, from the first page to the last.
  static bool isOneMoment(std::string_view bytes) {
    std::vector<std::uint32_t> rounds;
    for (std::size_t page = 0; page + 4 <= bytes.size(); page += kPage) {
      std::uint32_t round = 0;
      std::memcpy(&round, bytes.data() + page, 4);
      rounds.push_back(round);
    }
    if (!std::is_sorted(rounds.rbegin(), rounds.rend())) return false;
    return rounds.empty() || rounds.front() - rounds.back() <= 1;
  }

 private:
  std::size_t size_;
  char* map_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

// Every read either gives the file as it stood at one moment or says it
// changed while it was read: never pages of different rounds, as a read
// of a file written through a map would give if only the size and the
// times were compared.
TEST(CheckedFile, AFileWrittenThroughASharedMapIsNeverReturnedTorn) {
  for (const std::size_t size : {std::size_t{256} * 1024, std::size_t{4} * 1024 * 1024}) {
    SCOPED_TRACE(size);
    test::TempFolder folder("vusk-mapped");
    const fs::path file = folder.path() / "sample.zip";
    std::ofstream(file).close();
    int torn = 0;
    {
      MappedWriter writer(file, size);
      for (int attempt = 0; attempt < 12; ++attempt) {
        const CheckedFile whole = readCheckedFile(file, UINT64_MAX);
        if (whole.ok() && !MappedWriter::isOneMoment(whole.bytes.view())) ++torn;
        if (!whole.ok()) {
          EXPECT_EQ(whole.problem, FileProblem::changedWhileRead);
        }
        std::string block(size, '\0');
        const auto into = readCheckedFileInto(file, block);
        if (!into && !MappedWriter::isOneMoment(block)) ++torn;
        if (into) {
          EXPECT_EQ(into, FileProblem::changedWhileRead);
        }
      }
    }
    EXPECT_EQ(torn, 0);
    // Left alone, the same file reads whole.
    EXPECT_TRUE(readCheckedFile(file, UINT64_MAX).ok());
  }
}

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
