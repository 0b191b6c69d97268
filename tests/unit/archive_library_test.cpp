// The libarchive each build links (Debian's on Linux; on Windows the static
// one scripts/build-windows makes, over mingw's zlib, its own liblzma and
// CNG) does what the archive check and the packer rely on: the ZIP writer's
// ZipCrypto, ZIP decryption (ZipCrypto and WinZip AES), and 7z's LZMA for
// data and headers. A libarchive built without one of them fails here, not
// in a user's hands.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hex_bytes.h"

namespace {

using ReadHandle = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WriteHandle = std::unique_ptr<archive, decltype(&archive_write_free)>;

constexpr std::string_view kPassword = "infected";
constexpr std::string_view kSampleText =
    "Sample bytes for the archive library test.\nSample bytes for the archive library test.\n";

struct Entry {
  std::string name;
  bool encrypted = false;
  std::string data;
  bool dataRead = false;  // every data block came back without an error
};

struct ReadResult {
  bool opened = false;
  int format = 0;  // ARCHIVE_FORMAT_*, the reader's own finding
  std::vector<Entry> entries;
  bool endReached = false;  // the last header was read without an error
};

// Reads every entry of the archive in `bytes` (any format libarchive knows,
// by content), with `passphrase` when there is one.
ReadResult readAll(std::string_view bytes, const char* passphrase) {
  ReadResult result;
  ReadHandle reader(archive_read_new(), archive_read_free);
  archive_read_support_format_all(reader.get());
  archive_read_support_filter_all(reader.get());
  if (passphrase != nullptr) archive_read_add_passphrase(reader.get(), passphrase);
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) return result;
  result.opened = true;
  archive_entry* header = nullptr;
  int status;
  while ((status = archive_read_next_header(reader.get(), &header)) == ARCHIVE_OK) {
    result.format = archive_format(reader.get());
    Entry entry;
    entry.name = archive_entry_pathname(header);
    entry.encrypted = archive_entry_is_data_encrypted(header) != 0;
    char block[4096];
    la_ssize_t got;
    while ((got = archive_read_data(reader.get(), block, sizeof block)) > 0) entry.data.append(block, got);
    entry.dataRead = got == 0;
    result.entries.push_back(std::move(entry));
  }
  result.endReached = status == ARCHIVE_EOF;
  return result;
}

// A ZIP of one entry holding `content`, encrypted with `password` by
// ZipCrypto, written into memory as the packer writes its file.
std::string writeZipCryptoZip(std::string_view name, std::string_view content, std::string_view password) {
  WriteHandle writer(archive_write_new(), archive_write_free);
  EXPECT_EQ(archive_write_set_format_zip(writer.get()), ARCHIVE_OK);
  EXPECT_EQ(archive_write_set_options(writer.get(), "zip:encryption=zipcrypt"), ARCHIVE_OK)
      << archive_error_string(writer.get());
  EXPECT_EQ(archive_write_set_passphrase(writer.get(), std::string(password).c_str()), ARCHIVE_OK);
  std::string buffer(content.size() + 4096, '\0');
  std::size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used), ARCHIVE_OK);

  std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
  archive_entry_set_pathname(entry.get(), std::string(name).c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(content.size()));
  EXPECT_EQ(archive_write_header(writer.get(), entry.get()), ARCHIVE_OK) << archive_error_string(writer.get());
  EXPECT_EQ(archive_write_data(writer.get(), content.data(), content.size()),
            static_cast<la_ssize_t>(content.size()));
  EXPECT_EQ(archive_write_close(writer.get()), ARCHIVE_OK) << archive_error_string(writer.get());
  buffer.resize(used);
  return buffer;
}

TEST(ArchiveLibrary, writesZipCryptoZipThatOnlyItsPasswordOpens) {
  const std::string zip = writeZipCryptoZip("sample.txt", kSampleText, kPassword);
  // The local header's flags: bit 0, the entry is encrypted; no AES extra
  // field (method 99), which the vendors' robots do not open.
  ASSERT_GT(zip.size(), 30u);
  EXPECT_EQ(zip.substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_EQ(zip[6] & 1, 1);
  EXPECT_NE(static_cast<unsigned char>(zip[8]), 99);
  EXPECT_EQ(zip.find("Sample bytes"), std::string::npos) << "the entry's bytes are in the clear";

  const ReadResult withPassword = readAll(zip, std::string(kPassword).c_str());
  ASSERT_TRUE(withPassword.opened);
  EXPECT_EQ(withPassword.format & ARCHIVE_FORMAT_BASE_MASK, ARCHIVE_FORMAT_ZIP);
  ASSERT_EQ(withPassword.entries.size(), 1u);
  EXPECT_EQ(withPassword.entries[0].name, "sample.txt");
  EXPECT_TRUE(withPassword.entries[0].encrypted);
  EXPECT_TRUE(withPassword.entries[0].dataRead);
  EXPECT_EQ(withPassword.entries[0].data, kSampleText);
  EXPECT_TRUE(withPassword.endReached);

  // ZipCrypto's check byte lets one wrong password in 256 through; what it
  // then decrypts is never the original.
  for (const char* wrong : {"infecte", "Infected", ""}) {
    const ReadResult withWrong = readAll(zip, wrong);
    ASSERT_EQ(withWrong.entries.size(), 1u) << wrong;
    EXPECT_TRUE(withWrong.entries[0].encrypted) << wrong;
    EXPECT_FALSE(withWrong.entries[0].dataRead && withWrong.entries[0].data == kSampleText) << wrong;
  }
  const ReadResult withNone = readAll(zip, nullptr);
  ASSERT_EQ(withNone.entries.size(), 1u);
  EXPECT_FALSE(withNone.entries[0].dataRead);
}

// ZIPs of kSampleText as sample.txt, made by 7-Zip with
// `7zz a -tzip -pinfected -mem=<cipher> -mtc=off`.
struct EncryptedZip {
  const char* cipher;
  const char* hex;
};
const EncryptedZip kEncryptedZips[] = {
    {"ZipCrypto",
     "504b03041400010008000000215874c7a6f741000000560000000a00000073616d706c652e747874cb1fa74fd0a218f6"
     "facaa4b0ebe387c951dc2b5fcf41a2ffd8b3c110a90e8ddd7f8a819b91a744391c7d803d435baa5acc974de2acf63008"
     "e73dcf8feeb6fb59ac504b01023f031400010008000000215874c7a6f741000000560000000a00240000000000000020"
     "80a4810000000073616d706c652e7478740a002000000000000100180000c08976453cda010000000000000000000000"
     "0000000000504b050600000000010001005c000000690000000000"},
    // WinZip's AES-256: its key derived by PBKDF2 and checked by HMAC-SHA1
    // (on Windows, CNG's).
    {"AES-256",
     "504b0304330001006300000021580000000051000000560000000a000b0073616d706c652e7478740199070002004145"
     "0308005f12b77a7f47cc7347992e5bec93cd0f2a326e877c30f07c597a98b97f7f5c59425bb070861909725acbabf581"
     "6d16eed7033265b2c33a4973d60af0cdc61b84a02894752852d2de2fe9c60c35e10c0d47504b01023f03330001006300"
     "000021580000000051000000560000000a002f000000000000002080a4810000000073616d706c652e7478740a002000"
     "000000000100180000c08976453cda01000000000000000000000000000000000199070002004145030800504b050600"
     "0000000100010067000000840000000000"},
};

TEST(ArchiveLibrary, decryptsZipsThat7ZipEncrypted) {
  for (const EncryptedZip& zip : kEncryptedZips) {
    SCOPED_TRACE(zip.cipher);
    const std::string bytes = fromHex(zip.hex);
    const ReadResult read = readAll(bytes, std::string(kPassword).c_str());
    ASSERT_TRUE(read.opened);
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].name, "sample.txt");
    EXPECT_TRUE(read.entries[0].encrypted);
    EXPECT_TRUE(read.entries[0].dataRead);
    EXPECT_EQ(read.entries[0].data, kSampleText);

    const ReadResult withWrong = readAll(bytes, "Infected");
    ASSERT_EQ(withWrong.entries.size(), 1u);
    EXPECT_FALSE(withWrong.entries[0].dataRead && withWrong.entries[0].data == kSampleText);
  }
}

TEST(ArchiveLibrary, reads7zWithLzmaPackedHeaders) {
  // `7zz a -m0=LZMA -mhc=on` of notes.txt ("second\n") and sample.txt
  // (kSampleText): the data LZMA-packed, and the headers too (the next
  // header is an encoded one, 0x17, itself LZMA-packed).
  const std::string bytes = fromHex(
      "377abcaf271c0004861e32c59d00000000000000200000000000000032985fca0039994891b169957ae2ff57c34d2d10"
      "1228d73c7973040ec33814c1a99315142999212c3f3b129d995604cd3a8c9baf88d021899400000000813307ae0fd16a"
      "c5a0a090a077b0fe9387e1aa3fa930d3a6a38eb18467de577eb3f459e5ee3b8013de12c450551ba6a6908fba56d99e73"
      "a7934b5ed09662a79b542061a93cd8f8db8f8d9a3b772e37671346116f9263fa1934f261ce68694fc0e8000000170637"
      "01096600070b01000123030101055d001000000c7e0a01799922aa0000");
  ASSERT_EQ(static_cast<unsigned char>(bytes[32 + 0x9d]), 0x17);

  const ReadResult read = readAll(bytes, nullptr);
  ASSERT_TRUE(read.opened);
  EXPECT_EQ(read.format & ARCHIVE_FORMAT_BASE_MASK, ARCHIVE_FORMAT_7ZIP);
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[0].name, "notes.txt");
  EXPECT_EQ(read.entries[0].data, "second\n");
  EXPECT_EQ(read.entries[1].name, "sample.txt");
  EXPECT_EQ(read.entries[1].data, kSampleText);
  for (const Entry& entry : read.entries) {
    EXPECT_FALSE(entry.encrypted) << entry.name;
    EXPECT_TRUE(entry.dataRead) << entry.name;
  }
  EXPECT_TRUE(read.endReached);
}

}  // namespace
