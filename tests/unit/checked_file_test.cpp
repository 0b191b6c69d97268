// The checked file reader: what it accepts, what it refuses without
// waiting, and files that change while they are read. What only one system
// has (pipes, devices, its own file systems) is in checked_file_posix_test.cpp
// and checked_file_win32_test.cpp.
#include "platform/checked_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "checked_file_kinds.h"
#include "support/temp_folder.h"

namespace vusk::platform::checked_file_test {
namespace {

// --- What kind of file ---------------------------------------------------------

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
        // Large enough for a block of its own from the system, and of a size
        // that is no multiple of any page: its last bytes are the ones a
        // block cut to whole pages would lose.
        KindCase{"LargeFileOfOddSize",
                 [](const fs::path& folder) {
                   writeFile(folder / "large.zip", patterned(19'999'999, 'l'));
                   return folder / "large.zip";
                 },
                 19'999'999, std::nullopt},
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
        KindCase{"InMissingFolder", [](const fs::path& folder) { return folder / "gone" / "sample.zip"; },
                 UINT64_MAX, FileProblem::missing},
        KindCase{"EmptyPath", [](const fs::path&) { return fs::path(); }, UINT64_MAX, FileProblem::missing},
        KindCase{"Directory", [](const fs::path& folder) { return folder; }, UINT64_MAX,
                 FileProblem::notRegularFile}),
    [](const auto& info) { return std::string(info.param.name); });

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
    // A time long past: the change sets it to now, so a file system with
    // coarse time stamps cannot hide the change in the same tick.
    fs::last_write_time(path_, fs::last_write_time(path_) - std::chrono::hours(24 * 365 * 20));
  }

  // Through a stream of its own, opened while the reader holds the file.
  void change(Change kind) {
    switch (kind) {
      case Change::none:
        break;
      case Change::truncated:
        fs::resize_file(path_, 1024);
        break;
      case Change::rewrittenInPlace: {
        // Same size, other bytes at the end (not yet read) and the start
        // (already read): an archiver writing the file anew in place.
        const std::string other = patterned(4096, 'q');
        std::fstream file(path_, std::ios::binary | std::ios::in | std::ios::out);
        ASSERT_TRUE(file.write(other.data(), static_cast<std::streamsize>(other.size())));
        ASSERT_TRUE(file.seekp(static_cast<std::streamoff>(kSize - other.size())));
        ASSERT_TRUE(file.write(other.data(), static_cast<std::streamsize>(other.size())));
        break;
      }
      case Change::grown:
        std::ofstream(path_, std::ios::binary | std::ios::app) << patterned(512 * 1024, 'g');
        break;
    }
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

// The read into a block of the size the file had when a send began: the
// same checks.
TEST_P(ChangedWhileRead, IntoABlockIsReportedTheSameWay) {
  const Change kind = GetParam().change;
  std::string block(kSize, '\0');
  std::uint64_t reportedIn = 0;
  std::optional<FileProblem> problem;
  {
    ChangeDuringRead during([&] { change(kind); });
    const ReadProgress hook = during.hook();
    problem = readCheckedFileInto(path_, block, [&](std::uint64_t bytesRead) {
      reportedIn = bytesRead;
      hook(bytesRead);
    });
    ASSERT_TRUE(during.fired());
  }
  if (kind == Change::none) {
    EXPECT_EQ(problem, std::nullopt);
    EXPECT_EQ(reportedIn, kSize);
    EXPECT_EQ(block, patterned(kSize, 'x'));
  } else {
    EXPECT_EQ(problem, FileProblem::changedWhileRead);
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedWhileRead,
                         testing::Values(ChangeCase{"Unchanged", Change::none},
                                         ChangeCase{"Truncated", Change::truncated},
                                         ChangeCase{"RewrittenInPlace", Change::rewrittenInPlace},
                                         ChangeCase{"Grown", Change::grown}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file of another size than the block is another file than the one the
// block was made for.
struct BlockCase {
  const char* name;
  std::size_t fileBytes;
  std::size_t blockBytes;
  std::optional<FileProblem> problem;
};

void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.name; }

class CheckedFileInto : public testing::TestWithParam<BlockCase> {};

TEST_P(CheckedFileInto, FillsABlockOfExactlyTheFilesSize) {
  const BlockCase& c = GetParam();
  test::TempFolder folder("vusk-checked-file");
  const fs::path path = folder.path() / "sample.zip";
  writeFile(path, patterned(c.fileBytes, 'b'));
  std::string block(c.blockBytes, '\0');
  EXPECT_EQ(readCheckedFileInto(path, block), c.problem);
  if (!c.problem) {
    EXPECT_EQ(block, patterned(c.fileBytes, 'b'));
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CheckedFileInto,
                         testing::Values(BlockCase{"SameSize", 2 * 1024 * 1024 + 3, 2 * 1024 * 1024 + 3, std::nullopt},
                                         BlockCase{"Empty", 0, 0, std::nullopt},
                                         BlockCase{"FileLarger", 4097, 4096, FileProblem::changedWhileRead},
                                         BlockCase{"FileSmaller", 4095, 4096, FileProblem::changedWhileRead}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckedFileInto, RefusesWhatIsNoPlainFile) {
  test::TempFolder folder("vusk-checked-file");
  std::string block(16, '\0');
  EXPECT_EQ(readCheckedFileInto(folder.path(), block), FileProblem::notRegularFile);
  EXPECT_EQ(readCheckedFileInto(folder.path() / "gone.zip", block), FileProblem::missing);
}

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
}  // namespace vusk::platform::checked_file_test
