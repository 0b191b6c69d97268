#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/check_reader.h"

namespace vusk::archive {

// How a ZIP entry's data is encrypted.
enum class ZipEncryption {
  none,
  zipCrypto,  // the traditional PKWARE cipher, with its 12-byte header
  aes,        // WinZip AES (method 99), with its salt and password verifier
  strong,     // PKWARE's strong encryption: no password check offered
};

// One entry of the central directory, with the numbers a check needs.
struct ZipEntry {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;        // the actual method (AES's inner one for method 99)
  std::uint16_t modifiedTime = 0;  // DOS time: ZipCrypto's check byte with a data descriptor
  std::uint32_t crc = 0;
  std::uint64_t packedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t localHeaderOffset = 0;  // where the file has it, any prefix counted in
  ZipEncryption encryption = ZipEncryption::none;
  int aesStrength = 0;  // 1, 2, 3: AES-128, -192, -256

  bool isDirectory() const { return !name.empty() && name.back() == '/' && size == 0; }
};

struct ZipDirectory {
  std::vector<ZipEntry> entries;
};

// The end of central directory record's offset, when the last 64 KiB and
// 22 bytes of the file hold one whose comment ends at the file's end.
std::optional<std::uint64_t> findEndOfCentralDirectory(CheckReader& reader);

// Reads the central directory (ZIP64 included) and each entry's numbers,
// at most the budget's entries and bytes. A directory whose count, offsets
// or sizes do not fit each other or the file stops the reader with
// damaged; one past the budget with overBudget.
std::optional<ZipDirectory> readZipDirectory(CheckReader& reader);

}  // namespace vusk::archive
