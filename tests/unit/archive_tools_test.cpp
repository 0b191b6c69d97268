// The check on archives that real tools make at test time: 7-Zip for ZIP
// (ZipCrypto and AES) and 7z, Info-ZIP's zip for its own encrypted ZIP.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_check.h"
#include "archive/zip_password.h"
#include "archive_kinds.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace vusk::archive {
namespace {

using Kind = ArchiveFinding::Kind;
namespace fs = std::filesystem;

constexpr const char* kPassword = "qelmo";

// 7-Zip's command: Debian's 7zip package installs it as 7zz, newer ones
// as 7z too.
std::string sevenZipProgram() {
  for (const char* name : {"7z", "7zz"}) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
      const std::size_t end = std::min(folders.find(':', start), folders.size());
      const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
      start = end + 1;
    }
  }
  return {};
}

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Some text that compresses, then bytes that do not.
std::string sampleContent() {
  std::string content;
  for (int line = 0; line < 400; ++line) content += "line " + std::to_string(line) + " of the sample\n";
  std::mt19937 random(7);
  for (int i = 0; i < 30000; ++i) content += static_cast<char>(random());
  return content;
}

struct ToolCase {
  const char* name;
  // Makes `archive` in `folder` (which holds sample.bin, folder/inner.txt
  // and plain.txt) with 7-Zip's program `sevenZip`.
  std::function<std::vector<std::vector<std::string>>(const std::string& sevenZip, const std::string& archive)> commands;
  Kind expected;
  ArchiveFormat format;
};

std::vector<std::string> sevenZipAdd(const std::string& program, const std::string& archive,
                                     std::vector<std::string> options) {
  std::vector<std::string> argv{program, "a", "-bd", "-y"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(archive);
  argv.push_back("sample.bin");
  return argv;
}

const std::vector<ToolCase>& toolCases() {
  using Commands = std::vector<std::vector<std::string>>;
  static const std::vector<ToolCase> cases{
      {"zip_zipcrypto_archive_password",
       [](auto& z, auto& a) { return Commands{sevenZipAdd(z, a, {"-tzip", "-pqelmo", "-mem=ZipCrypto"})}; },
       Kind::openedByPassword, ArchiveFormat::zip},
      {"zip_zipcrypto_stored_archive_password",
       [](auto& z, auto& a) { return Commands{sevenZipAdd(z, a, {"-tzip", "-pqelmo", "-mem=ZipCrypto", "-mx=0"})}; },
       Kind::openedByPassword, ArchiveFormat::zip},
      {"zip_zipcrypto_other_password",
       [](auto& z, auto& a) { return Commands{sevenZipAdd(z, a, {"-tzip", "-pinfected", "-mem=ZipCrypto"})}; },
       Kind::otherPassword, ArchiveFormat::zip},
      {"zip_aes256_archive_password",
       [](auto& z, auto& a) { return Commands{sevenZipAdd(z, a, {"-tzip", "-pqelmo", "-mem=AES256"})}; },
       Kind::openedByPassword, ArchiveFormat::zip},
      {"zip_aes256_other_password",
       [](auto& z, auto& a) { return Commands{sevenZipAdd(z, a, {"-tzip", "-pinfected", "-mem=AES256"})}; },
       Kind::otherPassword, ArchiveFormat::zip},
      {"zip_aes128_archive_password",
       [](auto& z, auto& a) { return Commands{sevenZipAdd(z, a, {"-tzip", "-pqelmo", "-mem=AES128"})}; },
       Kind::openedByPassword, ArchiveFormat::zip},
      // Info-ZIP's zip writes a data descriptor: the check byte is the time's.
      {"infozip_encrypted_archive_password",
       [](auto&, auto& a) { return Commands{{"zip", "-q", "-P", "qelmo", a, "sample.bin"}}; },
       Kind::openedByPassword, ArchiveFormat::zip},
      {"infozip_encrypted_other_password",
       [](auto&, auto& a) { return Commands{{"zip", "-q", "-P", "infected", a, "sample.bin"}}; },
       Kind::otherPassword, ArchiveFormat::zip},
      // ZIP64's end record and extra fields, forced.
      {"infozip_zip64_archive_password",
       [](auto&, auto& a) { return Commands{{"zip", "-q", "-fz", "-P", "qelmo", a, "sample.bin"}}; },
       Kind::openedByPassword, ArchiveFormat::zip},
      {"infozip_zip64_other_password",
       [](auto&, auto& a) { return Commands{{"zip", "-q", "-fz", "-P", "infected", a, "sample.bin"}}; },
       Kind::otherPassword, ArchiveFormat::zip},
      {"infozip_folder_entry_does_not_count",
       [](auto&, auto& a) { return Commands{{"zip", "-q", "-r", "-P", "qelmo", a, "folder"}}; },
       Kind::openedByPassword, ArchiveFormat::zip},
      {"zip_plain", [](auto&, auto& a) { return Commands{{"zip", "-q", a, "sample.bin"}}; }, Kind::notEncrypted,
       ArchiveFormat::zip},
      {"zip_one_plain_one_encrypted",
       [](auto&, auto& a) {
         return Commands{{"zip", "-q", a, "plain.txt"}, {"zip", "-q", "-P", "qelmo", a, "sample.bin"}};
       },
       Kind::notEncrypted, ArchiveFormat::zip},
      {"sevenzip_archive_password", [](auto& z, auto& a) { return Commands{sevenZipAdd(z, a, {"-t7z", "-pqelmo"})}; },
       Kind::openedByPassword, ArchiveFormat::sevenZip},
      {"sevenzip_other_password",
       [](auto& z, auto& a) { return Commands{sevenZipAdd(z, a, {"-t7z", "-pinfected"})}; }, Kind::otherPassword,
       ArchiveFormat::sevenZip},
      {"sevenzip_headers_archive_password",
       [](auto& z, auto& a) { return Commands{sevenZipAdd(z, a, {"-t7z", "-pqelmo", "-mhe=on"})}; },
       Kind::openedByPassword, ArchiveFormat::sevenZip},
      {"sevenzip_headers_other_password",
       [](auto& z, auto& a) { return Commands{sevenZipAdd(z, a, {"-t7z", "-pinfected", "-mhe=on"})}; },
       Kind::otherPassword, ArchiveFormat::sevenZip},
      {"sevenzip_lzma_archive_password",
       [](auto& z, auto& a) { return Commands{sevenZipAdd(z, a, {"-t7z", "-pqelmo", "-m0=LZMA"})}; },
       Kind::openedByPassword, ArchiveFormat::sevenZip},
      {"sevenzip_lzma_other_password",
       [](auto& z, auto& a) { return Commands{sevenZipAdd(z, a, {"-t7z", "-pinfected", "-m0=LZMA"})}; },
       Kind::otherPassword, ArchiveFormat::sevenZip},
      {"sevenzip_stored_archive_password",
       [](auto& z, auto& a) { return Commands{sevenZipAdd(z, a, {"-t7z", "-pqelmo", "-mx=0"})}; },
       Kind::openedByPassword, ArchiveFormat::sevenZip},
      {"sevenzip_plain", [](auto& z, auto& a) { return Commands{sevenZipAdd(z, a, {"-t7z"})}; }, Kind::notEncrypted,
       ArchiveFormat::sevenZip},
  };
  return cases;
}

class ArchiveMadeByTool : public testing::TestWithParam<ToolCase> {};

TEST_P(ArchiveMadeByTool, IsFoundAsItIs) {
  const std::string sevenZip = sevenZipProgram();
  if (sevenZip.empty()) GTEST_SKIP() << "7-Zip (7z or 7zz) is not installed: run scripts/install-deps";
  const ToolCase& tool = GetParam();
  test::TempFolder folder("vusk-archive");
  writeFile(folder.path() / "sample.bin", sampleContent());
  writeFile(folder.path() / "plain.txt", "not secret\n");
  fs::create_directory(folder.path() / "folder");
  writeFile(folder.path() / "folder" / "inner.txt", sampleContent());
  const std::string archive = (folder.path() / "made.archive").string();
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  for (const auto& argv : tool.commands(sevenZip, archive)) {
    const test::ProgramResult made = test::runProgram(argv);
    ASSERT_EQ(made.exitCode, 0) << argv[0] << ": " << made.output;
  }
  fs::current_path(previous);

  const ArchiveFinding finding = checkArchive(archive, kPassword);
  EXPECT_EQ(finding.kind, tool.expected);
  EXPECT_EQ(finding.format, tool.format);
  // Nothing unpacked beside the archive.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 4);

  // The same bytes in memory give the same finding.
  EXPECT_EQ(checkArchiveBytes(readFile(archive), kPassword).kind, tool.expected);
}

// Makes one archive with 7-Zip in a fresh folder and gives its bytes.
class ArchiveBytes {
 public:
  explicit ArchiveBytes(std::vector<std::string> options) {
    program_ = sevenZipProgram();
    if (program_.empty()) return;
    writeFile(folder_.path() / "sample.bin", sampleContent());
    const std::string archive = (folder_.path() / "made.archive").string();
    std::vector<std::string> argv{program_, "a", "-bd", "-y"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(archive);
    argv.push_back((folder_.path() / "sample.bin").string());
    const test::ProgramResult made = test::runProgram(argv);
    EXPECT_EQ(made.exitCode, 0) << made.output;
    bytes_ = readFile(archive);
  }
  bool toolMissing() const { return program_.empty(); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string program_;
  test::TempFolder folder_{"vusk-archive"};
  std::string bytes_;
};

TEST(ArchiveMadeByTool, CutShortIsDamaged) {
  for (const auto& options : std::vector<std::vector<std::string>>{{"-tzip", "-pqelmo", "-mem=ZipCrypto"},
                                                                   {"-t7z", "-pqelmo"},
                                                                   {"-t7z", "-pqelmo", "-mhe=on"}}) {
    const ArchiveBytes archive(options);
    if (archive.toolMissing()) GTEST_SKIP() << "7-Zip (7z or 7zz) is not installed: run scripts/install-deps";
    const std::string& whole = archive.bytes();
    for (const std::size_t cut : {std::size_t{40}, whole.size() / 4, whole.size() / 2, whole.size() - 1}) {
      const ArchiveFinding finding = checkArchiveBytes(whole.substr(0, cut), kPassword);
      EXPECT_EQ(finding.kind, Kind::damaged) << options[0] << " " << options.back() << " cut at " << cut;
    }
  }
}

// A self-extractor's program before the archive: the directory's offsets
// fall short by its length.
TEST(ArchiveMadeByTool, ZipAfterPrefixIsFound) {
  const ArchiveBytes archive({"-tzip", "-pqelmo", "-mem=ZipCrypto"});
  if (archive.toolMissing()) GTEST_SKIP() << "7-Zip (7z or 7zz) is not installed: run scripts/install-deps";
  const std::string prefixed = std::string(5000, '\x90') + archive.bytes();
  const ArchiveFinding finding = checkArchiveBytes(prefixed, kPassword);
  EXPECT_EQ(finding.kind, Kind::openedByPassword);
  EXPECT_EQ(finding.format, ArchiveFormat::zip);
  EXPECT_EQ(checkArchiveBytes(prefixed, "infected").kind, Kind::otherPassword);
}

// One wrong password in 256 passes ZipCrypto's check byte: the trial read
// of the first block through libarchive finds that the data it deciphers
// do not inflate.
TEST(ArchiveMadeByTool, WrongPasswordPastTheCheckByteIsFound) {
  const ArchiveBytes archive({"-tzip", "-pqelmo", "-mem=ZipCrypto", "-mm=Deflate"});
  if (archive.toolMissing()) GTEST_SKIP() << "7-Zip (7z or 7zz) is not installed: run scripts/install-deps";
  const std::string& zip = archive.bytes();
  // The one entry's numbers: its local header is at the start, 7-Zip
  // writes no data descriptor, so the check byte is the CRC's high byte.
  const auto u16 = [&](std::size_t at) { return static_cast<unsigned char>(zip[at]) | static_cast<unsigned char>(zip[at + 1]) << 8; };
  ASSERT_EQ(u16(6) & 0x0008, 0);
  const auto crcHigh = static_cast<std::uint8_t>(zip[17]);
  const std::size_t dataStart = 30 + u16(26) + u16(28);
  std::string impostor;
  for (int i = 0; i < 100000 && impostor.empty(); ++i) {
    const std::string candidate = "wrong" + std::to_string(i);
    if (zipCryptoHeaderMatches(candidate, std::string_view(zip).substr(dataStart, 12), crcHigh)) impostor = candidate;
  }
  ASSERT_FALSE(impostor.empty());
  EXPECT_EQ(checkArchiveBytes(zip, impostor).kind, Kind::otherPassword) << impostor;
  EXPECT_EQ(checkArchiveBytes(zip, kPassword).kind, Kind::openedByPassword);
}

// A pipe chosen as the file is refused before any read: opening it for the
// check would wait for a writer.
TEST(ArchiveCheckOnFiles, PipeIsUnreadableWithoutWaiting) {
  test::TempFolder folder("vusk-archive");
  const fs::path pipe = folder.path() / "sample.zip";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(checkArchive(pipe.string(), kPassword).kind, Kind::unreadable);
  EXPECT_EQ(checkArchive(folder.path().string(), kPassword).kind, Kind::unreadable);
}

INSTANTIATE_TEST_SUITE_P(Archives, ArchiveMadeByTool, testing::ValuesIn(toolCases()),
                         [](const testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vusk::archive
