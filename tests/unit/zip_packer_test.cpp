// The encrypted ZIP the program packs, opened by real tools: 7-Zip and
// Python's zipfile, with the archive password, must find exactly the
// original file under its name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "archive/zip_packer.h"
#include "defaults.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"
#include "support/child_process.h"
#include "support/relay_fixture.h"
#include "support/temp_folder.h"
#include "workflow/workflow_texts.h"

namespace vusk::archive {
namespace {

const std::string kPassword(workflow::texts::kArchivePassword);

std::string randomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

class ZipPackerTest : public ::testing::Test {
 protected:
  std::string makeSource(const std::string& name, const std::string& content) {
    const auto path = sources.path() / platform::pathFromUtf8(name);
    std::ofstream(path, std::ios::binary) << content;
    return platform::utf8Of(path);
  }

  // What check_packed_zip.py says of `zip`: "ok\n" when 7-Zip and zipfile
  // both find exactly the original in it.
  static std::string checked(const std::string& zip, const std::string& original, const std::string& name) {
    return test::runProgram({test::pythonExecutable(), VUSK_CHECK_PACKED_ZIP_SCRIPT, "--zip", zip, "--password",
                             kPassword, "--original", original, "--name", name})
        .output;
  }

  std::size_t entriesIn(const std::string& folder) const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(platform::pathFromUtf8(folder))) ++count;
    return count;
  }

  test::TempFolder sources;
  test::TempFolder output;
};

TEST_F(ZipPackerTest, RealToolsOpenItWithThePasswordAndFindTheOriginal) {
  struct Case {
    std::string name;
    std::string content;
  };
  const Case cases[] = {
      {"sample.exe", randomBytes(300'000, 1)},           // does not compress
      {"样本 文件.dll", std::string(500'000, 'A')},       // a non-ASCII name, compresses well
      {"empty.bin", ""},
      {"one.txt", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = makeSource(c.name, c.content);
    const PackOutcome packed = packIntoEncryptedZip(source, kPassword, output.path().string(), defaults::kFileSizeLimit);
    ASSERT_EQ(packed.kind, PackOutcome::Kind::packed);
    EXPECT_EQ(platform::pathFromUtf8(packed.zipPath), output.path() / platform::pathFromUtf8(c.name + ".zip"));
    EXPECT_EQ(packed.zipBytes, std::filesystem::file_size(platform::pathFromUtf8(packed.zipPath)));
    EXPECT_LE(packed.zipBytes, packedSizeBound(c.content.size(), c.name.size()));
    EXPECT_EQ(checked(packed.zipPath, source, c.name), "ok\n");
  }
}

// The limit holds for the packed archive, to the byte: at the archive's own
// size it is refused and removed, one byte above it is made.
TEST_F(ZipPackerTest, TheLimitIsTheArchivesToTheByte) {
  const std::string source = makeSource("random.bin", randomBytes(200'000, 2));
  const PackOutcome free = packIntoEncryptedZip(source, kPassword, output.path().string(), defaults::kFileSizeLimit);
  ASSERT_EQ(free.kind, PackOutcome::Kind::packed);
  std::filesystem::remove(platform::pathFromUtf8(free.zipPath));

  const PackOutcome atLimit = packIntoEncryptedZip(source, kPassword, output.path().string(), free.zipBytes);
  EXPECT_EQ(atLimit.kind, PackOutcome::Kind::tooLarge);
  EXPECT_EQ(entriesIn(output.path().string()), 0u) << "a refused archive is removed";

  const PackOutcome above = packIntoEncryptedZip(source, kPassword, output.path().string(), free.zipBytes + 1);
  EXPECT_EQ(above.kind, PackOutcome::Kind::packed);
  EXPECT_EQ(above.zipBytes, free.zipBytes);

  // A file that is itself at the limit is not packed at all.
  const std::string large = makeSource("large.bin", std::string(1000, 'z'));
  EXPECT_EQ(packIntoEncryptedZip(large, kPassword, output.path().string(), 1000).kind, PackOutcome::Kind::tooLarge);
}

TEST_F(ZipPackerTest, ASourceThatCannotBeReadLeavesNothing) {
  const std::string fifo = platform::utf8Of(sources.path() / "pipe.zip");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"missing", platform::utf8Of(sources.path() / "missing.bin")},
      {"a folder", sources.path().string()},
      {"a pipe, never waited on", fifo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(packIntoEncryptedZip(c.path, kPassword, output.path().string(), defaults::kFileSizeLimit).kind,
              PackOutcome::Kind::sourceUnreadable);
    EXPECT_EQ(entriesIn(output.path().string()), 0u);
  }
  // Nowhere to write: nothing made.
  const std::string source = makeSource("sample.bin", "content");
  EXPECT_EQ(packIntoEncryptedZip(source, kPassword, platform::utf8Of(output.path() / "no-such-folder"),
                                 defaults::kFileSizeLimit)
                .kind,
            PackOutcome::Kind::writeFailed);
}

// The bound Browse trusts instead of packing: never below what packing
// makes, for data that does not compress, and close to it.
TEST_F(ZipPackerTest, TheBoundHoldsForDataThatDoesNotCompress) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{16'383}, std::size_t{1'000'000}}) {
    SCOPED_TRACE(size);
    const std::string name = "样本-" + std::to_string(size) + ".bin";
    const std::string source = makeSource(name, randomBytes(size, static_cast<unsigned>(size)));
    const PackOutcome packed = packIntoEncryptedZip(source, kPassword, output.path().string(), defaults::kFileSizeLimit);
    ASSERT_EQ(packed.kind, PackOutcome::Kind::packed);
    EXPECT_LE(packed.zipBytes, packedSizeBound(size, name.size()));
    EXPECT_LE(packedSizeBound(size, name.size()) - packed.zipBytes, 1000u + size / 2000);
  }
}

}  // namespace
}  // namespace vusk::archive
