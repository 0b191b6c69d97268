// The checked file reader: what it accepts, what it refuses without
// waiting, and files that change while they are read.
#include "platform/checked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "support/temp_folder.h"

namespace vusk::platform {
namespace {

namespace fs = std::filesystem;

std::string readWithStream(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string patterned(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at < size; ++at) bytes[at] = static_cast<char>(seed + at * 7 + at / 251);
  return bytes;
}

// --- What kind of file ---------------------------------------------------------

struct KindCase {
  const char* name;
  // Makes the file in the folder and returns the path to read.
  std::function<fs::path(const fs::path& folder)> make;
  std::uint64_t maxBytes;
  std::optional<FileProblem> problem;  // nullopt: read, with the content a plain stream reads
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

fs::path makeFifo(const fs::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  return path;
}

class CheckedFileKind : public testing::TestWithParam<KindCase> {
 protected:
  test::TempFolder folder_{"vusk-checked-file"};
};

// A pipe or a link to one would block a plain open until a writer came: the
// reader must come back at once (the test would hang otherwise).
TEST_P(CheckedFileKind, GivesTheContentOrTheProblem) {
  const KindCase& c = GetParam();
  const fs::path path = c.make(folder_.path());
  const CheckedFile read = readCheckedFile(path, c.maxBytes);
  EXPECT_EQ(read.problem, c.problem);
  if (c.problem) {
    EXPECT_EQ(read.bytes.size(), 0u);
  } else {
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.bytes.view(), readWithStream(path));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CheckedFileKind,
    testing::Values(
        KindCase{"RegularFile",
                 [](const fs::path& folder) {
                   writeFile(folder / "sample.zip", patterned(3000, 'a'));
                   return folder / "sample.zip";
                 },
                 UINT64_MAX, std::nullopt},
        KindCase{"EmptyFile",
                 [](const fs::path& folder) {
                   writeFile(folder / "empty.zip", "");
                   return folder / "empty.zip";
                 },
                 UINT64_MAX, std::nullopt},
        KindCase{"ExactlyTheMaximum",
                 [](const fs::path& folder) {
                   writeFile(folder / "max.zip", patterned(4096, 'm'));
                   return folder / "max.zip";
                 },
                 4096, std::nullopt},
        KindCase{"OneByteOverTheMaximum",
                 [](const fs::path& folder) {
                   writeFile(folder / "over.zip", patterned(4097, 'o'));
                   return folder / "over.zip";
                 },
                 4096, FileProblem::tooLarge},
        KindCase{"SparseFiveGibibytes",
                 [](const fs::path& folder) {
                   writeFile(folder / "huge.zip", "");
                   fs::resize_file(folder / "huge.zip", 5ull << 30);
                   return folder / "huge.zip";
                 },
                 19'999'999, FileProblem::tooLarge},
        KindCase{"Missing", [](const fs::path& folder) { return folder / "gone.zip"; }, UINT64_MAX,
                 FileProblem::missing},
        KindCase{"EmptyPath", [](const fs::path&) { return fs::path(); }, UINT64_MAX, FileProblem::missing},
        KindCase{"Directory", [](const fs::path& folder) { return folder; }, UINT64_MAX,
                 FileProblem::notRegularFile},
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

// --- A file that changes while it is read ---------------------------------------

// A helper thread that waits until the reader has the file open and has read
// its first piece, changes the file through a descriptor of its own, and
// lets the reader go on only once the change is made: the change always
// lands in the middle of the read.
class ChangeDuringRead {
 public:
  explicit ChangeDuringRead(std::function<void()> change)
      : helper_([this, change = std::move(change)] {
          started_.get_future().wait();
          change();
          done_.set_value();
        }) {}
  ~ChangeDuringRead() {
    if (!fired_) started_.set_value();
    helper_.join();
  }
  ChangeDuringRead(const ChangeDuringRead&) = delete;
  ChangeDuringRead& operator=(const ChangeDuringRead&) = delete;

  ReadProgress hook() {
    return [this](std::uint64_t) {
      if (fired_) return;
      fired_ = true;
      started_.set_value();
      done_.get_future().wait();
    };
  }
  bool fired() const { return fired_; }

 private:
  std::promise<void> started_;
  std::promise<void> done_;
  bool fired_ = false;
  std::thread helper_;
};

enum class Change { none, truncated, rewrittenInPlace, grown };

struct ChangeCase {
  const char* name;
  Change change;
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class ChangedWhileRead : public testing::TestWithParam<ChangeCase> {
 protected:
  // Larger than one piece of the reader, so there is a second read after
  // the first piece.
  static constexpr std::size_t kSize = 3 * 1024 * 1024 + 17;

  void SetUp() override {
    writeFile(path_, patterned(kSize, 'x'));
    // Times in the past: the change sets them to now, so a file system
    // with coarse time stamps cannot hide the change in the same tick.
    const timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), past, 0), 0);
  }

  void change(Change kind) {
    const int fd = ::open(path_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    switch (kind) {
      case Change::none:
        break;
      case Change::truncated:
        ASSERT_EQ(::ftruncate(fd, 1024), 0);
        break;
      case Change::rewrittenInPlace: {
        // Same size, other bytes at the end (not yet read) and the start
        // (already read): an archiver writing the file anew in place.
        const std::string other = patterned(4096, 'q');
        ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
        ASSERT_EQ(::pwrite(fd, other.data(), other.size(), kSize - other.size()),
                  static_cast<ssize_t>(other.size()));
        break;
      }
      case Change::grown: {
        const std::string more = patterned(512 * 1024, 'g');
        ASSERT_EQ(::pwrite(fd, more.data(), more.size(), kSize), static_cast<ssize_t>(more.size()));
        break;
      }
    }
    ::close(fd);
  }

  test::TempFolder folder_{"vusk-checked-file"};
  fs::path path_ = folder_.path() / "sample.zip";
};

TEST_P(ChangedWhileRead, IsReportedInsteadOfReturningMixedBytes) {
  const Change kind = GetParam().change;
  std::optional<CheckedFile> read;
  {
    ChangeDuringRead during([&] { change(kind); });
    read = readCheckedFile(path_, UINT64_MAX, during.hook());
    ASSERT_TRUE(during.fired());
  }
  if (kind == Change::none) {
    ASSERT_TRUE(read->ok());
    EXPECT_EQ(read->bytes.view(), patterned(kSize, 'x'));
  } else {
    EXPECT_EQ(read->problem, FileProblem::changedWhileRead);
    EXPECT_EQ(read->bytes.size(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedWhileRead,
                         testing::Values(ChangeCase{"Unchanged", Change::none},
                                         ChangeCase{"Truncated", Change::truncated},
                                         ChangeCase{"RewrittenInPlace", Change::rewrittenInPlace},
                                         ChangeCase{"Grown", Change::grown}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file still growing past the maximum is not read on without end.
TEST(CheckedFile, GrowingPastTheMaximumStopsTheRead) {
  test::TempFolder folder("vusk-checked-file");
  const fs::path path = folder.path() / "growing.zip";
  writeFile(path, patterned(2 * 1024 * 1024, 'a'));
  std::uint64_t mostRead = 0;
  const auto read = readCheckedFile(path, 3 * 1024 * 1024, [&](std::uint64_t bytesRead) {
    mostRead = bytesRead;
    std::ofstream(path, std::ios::binary | std::ios::app) << patterned(1024 * 1024, 'b');
  });
  EXPECT_EQ(read.problem, FileProblem::changedWhileRead);
  EXPECT_LE(mostRead, 3u * 1024 * 1024 + 1);
}

}  // namespace
}  // namespace vusk::platform
