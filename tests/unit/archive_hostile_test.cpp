// The archive check on hand-made bytes: RAR 4 and 5 headers (no program in
// Debian makes RAR archives; data/archives/make_rar_fixtures.py wrote
// them), and hostile archives that lie, are cut short, or ask for more
// than the budget allows.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_check.h"
#include "archive_kinds.h"

namespace vusk::archive {
namespace {

using Kind = ArchiveFinding::Kind;
using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr const char* kPassword = "qelmo";

std::string readFixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(VUSK_UNIT_DATA_DIR) / "archives" / name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// --- RAR headers -------------------------------------------------------

struct RarCase {
  const char* fixture;
  Kind expected;
  ArchiveFormat format;
};

class RarFixture : public testing::TestWithParam<RarCase> {};

TEST_P(RarFixture, IsFoundAsItIs) {
  const ArchiveFinding finding = checkArchiveBytes(readFixture(GetParam().fixture), kPassword);
  EXPECT_EQ(finding.kind, GetParam().expected);
  EXPECT_EQ(finding.format, GetParam().format);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, RarFixture,
    testing::Values(RarCase{"rar5_plain.rar", Kind::notEncrypted, ArchiveFormat::rar5},
                    RarCase{"rar5_one_file_plain.rar", Kind::notEncrypted, ArchiveFormat::rar5},
                    // A folder's header carries no encryption and does not count.
                    RarCase{"rar5_files_encrypted.rar", Kind::openedByPassword, ArchiveFormat::rar5},
                    RarCase{"rar5_files_other_password.rar", Kind::otherPassword, ArchiveFormat::rar5},
                    RarCase{"rar5_headers_encrypted.rar", Kind::openedByPassword, ArchiveFormat::rar5},
                    RarCase{"rar5_headers_other_password.rar", Kind::otherPassword, ArchiveFormat::rar5},
                    RarCase{"rar5_absurd_kdf_count.rar", Kind::overBudget, ArchiveFormat::rar5},
                    RarCase{"rar4_plain.rar", Kind::notEncrypted, ArchiveFormat::rar4},
                    RarCase{"rar4_files_encrypted.rar", Kind::passwordUnchecked, ArchiveFormat::rar4},
                    RarCase{"rar4_headers_encrypted.rar", Kind::openedByPassword, ArchiveFormat::rar4},
                    RarCase{"rar4_headers_other_password.rar", Kind::otherPassword, ArchiveFormat::rar4}),
    [](const testing::TestParamInfo<RarCase>& info) {
      std::string name = info.param.fixture;
      return name.substr(0, name.find('.'));
    });

TEST(RarFixture, HeaderWithWrongCrcIsDamaged) {
  for (const char* fixture : {"rar5_files_encrypted.rar", "rar5_headers_encrypted.rar", "rar4_files_encrypted.rar"}) {
    std::string bytes = readFixture(fixture);
    bytes[20] = static_cast<char>(bytes[20] ^ 0x01);  // inside the first header after the signature
    EXPECT_EQ(checkArchiveBytes(bytes, kPassword).kind, Kind::damaged) << fixture;
  }
}

TEST(RarFixture, CutShortIsDamaged) {
  // Cut anywhere in what the check reads: the headers (and the data it
  // skips to reach the next header); a fixture with encrypted headers ends
  // in 48 bytes it never reads.
  const struct {
    const char* fixture;
    std::size_t unread;
  } cases[] = {{"rar5_files_encrypted.rar", 0}, {"rar4_files_encrypted.rar", 0}, {"rar4_headers_encrypted.rar", 48}};
  for (const auto& fixture : cases) {
    const std::string bytes = readFixture(fixture.fixture);
    for (std::size_t cut = 9; cut < bytes.size() - fixture.unread; cut += 3)
      EXPECT_EQ(checkArchiveBytes(bytes.substr(0, cut), kPassword).kind, Kind::damaged)
          << fixture.fixture << " cut at " << cut;
  }
}

// --- ZIP headers that lie ----------------------------------------------

// A ZIP of stored entries written field by field, so that each field can
// be made to lie.
struct ZipEntrySpec {
  std::string name = "sample.bin";
  std::string data = std::string(100, 'x');
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t packedSize = 100;
  std::uint32_t size = 100;
  std::int64_t offsetShift = 0;  // added to the true local header offset in the directory
  std::string extra;
};

struct ZipSpec {
  std::vector<ZipEntrySpec> entries{ZipEntrySpec{}};
  std::int64_t countShift = 0;
  std::int64_t directorySizeShift = 0;
  std::int64_t directoryOffsetShift = 0;
};

std::string makeZip(const ZipSpec& spec) {
  std::string out;
  std::vector<std::uint64_t> offsets;
  for (const ZipEntrySpec& entry : spec.entries) {
    offsets.push_back(out.size());
    put(out, 0x04034b50, 4);
    put(out, 20, 2);
    put(out, entry.flags, 2);
    put(out, entry.method, 2);
    put(out, 0, 4);
    put(out, crc32(entry.data), 4);
    put(out, entry.packedSize, 4);
    put(out, entry.size, 4);
    put(out, entry.name.size(), 2);
    put(out, 0, 2);
    out += entry.name + entry.data;
  }
  const std::uint64_t directoryStart = out.size();
  for (std::size_t i = 0; i < spec.entries.size(); ++i) {
    const ZipEntrySpec& entry = spec.entries[i];
    put(out, 0x02014b50, 4);
    put(out, 20, 2);
    put(out, 20, 2);
    put(out, entry.flags, 2);
    put(out, entry.method, 2);
    put(out, 0, 4);
    put(out, crc32(entry.data), 4);
    put(out, entry.packedSize, 4);
    put(out, entry.size, 4);
    put(out, entry.name.size(), 2);
    put(out, entry.extra.size(), 2);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, 0, 4);
    put(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(offsets[i]) + entry.offsetShift), 4);
    out += entry.name + entry.extra;
  }
  const std::uint64_t directorySize = out.size() - directoryStart;
  const auto count = static_cast<std::uint64_t>(static_cast<std::int64_t>(spec.entries.size()) + spec.countShift);
  put(out, 0x06054b50, 4);
  put(out, 0, 4);
  put(out, count, 2);
  put(out, count, 2);
  put(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(directorySize) + spec.directorySizeShift), 4);
  put(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(directoryStart) + spec.directoryOffsetShift), 4);
  put(out, 0, 2);
  return out;
}

// The ZIP64 extra field with a size and a packed size.
std::string zip64Sizes(std::uint64_t size, std::uint64_t packed) {
  std::string extra;
  put(extra, 0x0001, 2);
  put(extra, 16, 2);
  put(extra, size, 8);
  put(extra, packed, 8);
  return extra;
}

struct HostileCase {
  const char* name;
  std::string bytes;
  Kind expected;
  CheckBudget budget{};
};

std::vector<HostileCase> hostileZips() {
  std::vector<HostileCase> cases;
  ZipSpec spec;
  cases.push_back({"zip_plain_made_by_hand", makeZip(spec), Kind::notEncrypted});
  spec.countShift = 1;
  cases.push_back({"zip_count_says_more", makeZip(spec), Kind::damaged});
  spec = {};
  spec.entries.push_back(ZipEntrySpec{});
  spec.entries.back().name = "second.bin";
  spec.countShift = -1;
  cases.push_back({"zip_count_says_fewer", makeZip(spec), Kind::damaged});
  spec = {};
  spec.countShift = 0xFFFE - 1;  // 65534 entries in a directory of one
  cases.push_back({"zip_huge_count", makeZip(spec), Kind::damaged});
  spec = {};
  spec.directoryOffsetShift = 40;
  cases.push_back({"zip_directory_offset_past_itself", makeZip(spec), Kind::damaged});
  spec = {};
  spec.directorySizeShift = 1000;
  cases.push_back({"zip_directory_larger_than_file", makeZip(spec), Kind::damaged});
  spec = {};
  spec.entries[0].offsetShift = 5000;
  cases.push_back({"zip_local_header_past_directory", makeZip(spec), Kind::damaged});
  spec = {};
  spec.entries[0].packedSize = 100000;
  cases.push_back({"zip_entry_larger_than_file", makeZip(spec), Kind::damaged});
  spec = {};
  spec.entries[0].size = 1000;
  cases.push_back({"zip_stored_sizes_differ", makeZip(spec), Kind::damaged});
  // A bomb's headers: a hundred deflated bytes declared as 4 GiB and more.
  spec = {};
  spec.entries[0].method = 8;
  spec.entries[0].flags = 1;
  spec.entries[0].size = 0xFFFFFFFF;
  spec.entries[0].extra = zip64Sizes(std::uint64_t{1} << 42, 100);
  spec.entries[0].packedSize = 0xFFFFFFFF;
  cases.push_back({"zip_bomb_headers", makeZip(spec), Kind::damaged});
  // Many entries, each plausible: past the budget's count.
  spec = {};
  spec.entries.assign(50, ZipEntrySpec{});
  for (std::size_t i = 0; i < spec.entries.size(); ++i) spec.entries[i].name = "entry" + std::to_string(i);
  CheckBudget fewEntries;
  fewEntries.entries = 20;
  cases.push_back({"zip_more_entries_than_budget", makeZip(spec), Kind::overBudget, fewEntries});
  CheckBudget fewBytes;
  fewBytes.bytesRead = 1000;
  cases.push_back({"zip_directory_past_read_budget", makeZip(spec), Kind::overBudget, fewBytes});
  const std::string whole = makeZip({});
  cases.push_back({"zip_cut_before_its_end", whole.substr(0, whole.size() - 10), Kind::damaged});
  cases.push_back({"zip_cut_in_half", whole.substr(0, whole.size() / 2), Kind::damaged});
  cases.push_back({"text_named_zip", std::string(5000, 'a'), Kind::notAnArchive});
  cases.push_back({"empty", "", Kind::notAnArchive});
  return cases;
}

// --- 7z headers that lie -------------------------------------------------

// A 7z whose packed header is encrypted with the coder properties given,
// 16 bytes of ciphered data, and a signature header with the CRCs right.
std::string sevenZipWithEncryptedHeader(std::string aesProperties, std::uint64_t unpackSize) {
  std::string header;
  header += '\x17';  // encoded header
  header += "\x06\x00\x01\x09\x10\x00"s;  // pack info: at 0, one stream of 16 bytes
  header += "\x07\x0B\x01\x00"s;          // unpack info: one folder, inline
  header += "\x01\x24";                  // one coder: id of 4 bytes, with properties
  header += "\x06\xF1\x07\x01"s;
  header += static_cast<char>(aesProperties.size());
  header += aesProperties;
  header += '\x0C';  // unpack size as a NUMBER of 8 bytes
  header += '\xFF';
  put(header, unpackSize, 8);
  header += "\x0A\x01"s;  // the unpacked header's CRC, which no key here gives
  put(header, 0x12345678, 4);
  header += '\x00';
  header += '\x00';
  std::string start;
  put(start, 16, 8);
  put(start, header.size(), 8);
  put(start, crc32(header), 4);
  std::string out = "7z\xBC\xAF\x27\x1C\x00\x04"s;
  put(out, crc32(start), 4);
  out += start;
  out += std::string(16, '\x5A');
  out += header;
  return out;
}

std::string sevenZipSignatureOnly(std::uint64_t headerOffset, std::uint64_t headerSize, std::size_t fileSize) {
  std::string start;
  put(start, headerOffset, 8);
  put(start, headerSize, 8);
  put(start, 0, 4);
  std::string out = "7z\xBC\xAF\x27\x1C\x00\x04"s;
  put(out, crc32(start), 4);
  out += start;
  out.resize(std::max(out.size(), fileSize), '\0');
  return out;
}

std::vector<HostileCase> hostileSevenZips() {
  std::vector<HostileCase> cases;
  // 2^40 rounds of SHA-256 for the key.
  cases.push_back({"sevenzip_absurd_cycles_power", sevenZipWithEncryptedHeader(std::string(1, '\x28'), 16),
                   Kind::overBudget});
  // 2^24 rounds (allowed), but more than a millisecond's work.
  CheckBudget instant;
  instant.time = 1ms;
  cases.push_back({"sevenzip_rounds_past_time_budget", sevenZipWithEncryptedHeader(std::string(1, '\x18'), 16),
                   Kind::overBudget, instant});
  // A packed header that would unpack to a terabyte.
  cases.push_back({"sevenzip_absurd_header_unpack_size",
                   sevenZipWithEncryptedHeader(std::string(1, '\x3F'), std::uint64_t{1} << 40), Kind::overBudget});
  // A wrong key (the salt-and-password form, no hashing) fails the CRC.
  cases.push_back({"sevenzip_encrypted_header_wrong_key", sevenZipWithEncryptedHeader(std::string(1, '\x3F'), 16),
                   Kind::otherPassword});
  cases.push_back({"sevenzip_header_past_file_end", sevenZipSignatureOnly(0, std::uint64_t{1} << 60, 64),
                   Kind::damaged});
  cases.push_back({"sevenzip_header_past_read_budget", sevenZipSignatureOnly(0, 5u << 20, (5u << 20) + 64),
                   Kind::overBudget});
  std::string badStart = sevenZipWithEncryptedHeader(std::string(1, '\x3F'), 16);
  badStart[8] = static_cast<char>(badStart[8] ^ 1);
  cases.push_back({"sevenzip_start_header_crc_wrong", badStart, Kind::damaged});
  const std::string whole = sevenZipWithEncryptedHeader(std::string(1, '\x3F'), 16);
  cases.push_back({"sevenzip_cut_short", whole.substr(0, whole.size() - 3), Kind::damaged});
  return cases;
}

class HostileArchive : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileArchive, EndsWithinItsBudget) {
  const HostileCase& hostile = GetParam();
  const ArchiveFinding finding = checkArchiveBytes(hostile.bytes, kPassword, hostile.budget);
  EXPECT_EQ(finding.kind, hostile.expected);
  EXPECT_LE(finding.bytesRead, hostile.budget.bytesRead);
}

INSTANTIATE_TEST_SUITE_P(Zip, HostileArchive, testing::ValuesIn(hostileZips()),
                         [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(SevenZip, HostileArchive, testing::ValuesIn(hostileSevenZips()),
                         [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(ArchiveCheck, MissingFileIsUnreadable) {
  const ArchiveFinding finding = checkArchive("/nonexistent/folder/sample.zip", kPassword);
  EXPECT_EQ(finding.kind, Kind::unreadable);
}

}  // namespace
}  // namespace vusk::archive
