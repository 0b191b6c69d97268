#include "archive/zip_directory.h"

#include "archive/little_endian.h"

namespace vusk::archive {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;       // PK 5 6
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;  // PK 6 6
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;  // PK 1 2
constexpr std::size_t kEndBytes = 22;
constexpr std::size_t kZip64EndBytes = 56;
constexpr std::size_t kZip64LocatorBytes = 20;
constexpr std::size_t kEntryBytes = 46;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::uint64_t kLongest32 = 0xFFFFFFFF;

// Deflate cannot give more than about 1032 bytes for one: a directory that
// declares more of a deflated entry lies (a ZIP bomb's headers do).
constexpr std::uint64_t kDeflateMostRatio = 1032;

struct DirectoryPlace {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t declaredOffset = 0;
  std::uint64_t recordOffset = 0;  // where the (ZIP64) end record really is
};

bool damaged(CheckReader& reader) {
  reader.stop(ArchiveFinding::Kind::damaged);
  return false;
}

std::optional<DirectoryPlace> readZip64End(CheckReader& reader, std::uint64_t endOffset) {
  if (endOffset < kZip64LocatorBytes) return damaged(reader), std::nullopt;
  const auto locator = reader.read(endOffset - kZip64LocatorBytes, kZip64LocatorBytes);
  if (!locator) return std::nullopt;
  if (u32At(*locator, 0) != kZip64LocatorSignature || u32At(*locator, 16) > 1) return damaged(reader), std::nullopt;
  const std::uint64_t declared = u64At(*locator, 8);
  // The record is usually right before its locator; with a prefix its
  // declared offset is short by the prefix's length.
  std::uint64_t at = endOffset - kZip64LocatorBytes;
  if (at < kZip64EndBytes) return damaged(reader), std::nullopt;
  at -= kZip64EndBytes;
  if (declared > at) return damaged(reader), std::nullopt;
  auto record = reader.read(at, kZip64EndBytes);
  if (!record) return std::nullopt;
  if (u32At(*record, 0) != kZip64EndSignature) {
    at = declared;
    record = reader.read(at, kZip64EndBytes);
    if (!record) return std::nullopt;
    if (u32At(*record, 0) != kZip64EndSignature) return damaged(reader), std::nullopt;
  }
  if (u32At(*record, 16) != 0 || u32At(*record, 20) != 0 || u64At(*record, 24) != u64At(*record, 32))
    return damaged(reader), std::nullopt;
  DirectoryPlace place;
  place.entries = u64At(*record, 32);
  place.size = u64At(*record, 40);
  place.declaredOffset = u64At(*record, 48);
  place.recordOffset = at;
  return place;
}

// The central directory's numbers from the end record.
std::optional<DirectoryPlace> findDirectory(CheckReader& reader) {
  const auto endOffset = findEndOfCentralDirectory(reader);
  if (!endOffset) {
    if (!reader.stopped()) damaged(reader);
    return std::nullopt;
  }
  const auto end = reader.read(*endOffset, kEndBytes);
  if (!end) return std::nullopt;
  const std::uint16_t disk = u16At(*end, 4);
  const std::uint16_t directoryDisk = u16At(*end, 6);
  const std::uint16_t entriesHere = u16At(*end, 8);
  const std::uint16_t entries = u16At(*end, 10);
  const std::uint32_t size = u32At(*end, 12);
  const std::uint32_t offset = u32At(*end, 16);
  if (entries == 0xFFFF || size == kLongest32 || offset == kLongest32) return readZip64End(reader, *endOffset);
  // Archives split over several files cannot be read from this one.
  if (disk != 0 || directoryDisk != 0 || entriesHere != entries) return damaged(reader), std::nullopt;
  return DirectoryPlace{entries, size, offset, *endOffset};
}

// The ZIP64 extra field's numbers replace those the record marks as too
// large for it, in the order size, packed size, offset.
bool applyZip64(std::string_view data, ZipEntry& entry, bool wantSize, bool wantPacked, bool wantOffset) {
  ByteCursor cursor(data);
  if (wantSize) entry.size = cursor.number(8);
  if (wantPacked) entry.packedSize = cursor.number(8);
  if (wantOffset) entry.localHeaderOffset = cursor.number(8);
  return cursor.ok();
}

bool readExtraFields(std::string_view extra, ZipEntry& entry, bool wantSize, bool wantPacked, bool wantOffset) {
  bool zip64Seen = false;
  bool aesSeen = false;
  ByteCursor cursor(extra);
  while (cursor.left() >= 4) {
    const auto id = static_cast<std::uint16_t>(cursor.number(2));
    const std::string_view data = cursor.take(cursor.number(2));
    if (!cursor.ok()) return false;
    if (id == 0x0001 && !zip64Seen) {
      zip64Seen = true;
      if (!applyZip64(data, entry, wantSize, wantPacked, wantOffset)) return false;
    } else if (id == 0x9901 && !aesSeen) {
      aesSeen = true;
      if (data.size() < 7 || data.substr(2, 2) != "AE") return false;
      entry.aesStrength = static_cast<unsigned char>(data[4]);
      if (entry.aesStrength < 1 || entry.aesStrength > 3) return false;
      entry.method = u16At(data, 5);
    }
  }
  if ((wantSize || wantPacked || wantOffset) && !zip64Seen) return false;
  if (entry.encryption == ZipEncryption::aes && !aesSeen) return false;
  return true;
}

std::uint64_t encryptionOverhead(const ZipEntry& entry) {
  switch (entry.encryption) {
    case ZipEncryption::zipCrypto:
      return 12;
    case ZipEncryption::aes:
      return 4u + 4u * static_cast<unsigned>(entry.aesStrength) + 2 + 10;  // salt, verifier, authentication code
    default:
      return 0;
  }
}

// Whether the entry's numbers fit each other and the file before the
// directory.
bool plausible(const ZipEntry& entry, std::uint64_t directoryStart) {
  if (entry.localHeaderOffset > directoryStart || directoryStart - entry.localHeaderOffset < kLocalHeaderBytes)
    return false;
  if (entry.packedSize > directoryStart - entry.localHeaderOffset - kLocalHeaderBytes) return false;
  if (entry.encryption == ZipEncryption::strong) return true;
  if (entry.packedSize < encryptionOverhead(entry)) return false;
  const std::uint64_t packed = entry.packedSize - encryptionOverhead(entry);
  if (entry.method == 0) return packed == entry.size;
  if (entry.method == 8) return entry.size / kDeflateMostRatio <= packed + 1;
  return true;
}

}  // namespace

std::optional<std::uint64_t> findEndOfCentralDirectory(CheckReader& reader) {
  if (reader.size() < kEndBytes) return std::nullopt;
  // Most archives have no comment: the last 16 KiB (what libarchive looks
  // at too) are tried before the longest comment's reach.
  for (const std::uint64_t reach : {std::uint64_t{16 * 1024}, std::uint64_t{kEndBytes + 0xFFFF}}) {
    const std::uint64_t tailBytes = std::min<std::uint64_t>(reader.size(), reach);
    const std::uint64_t tailStart = reader.size() - tailBytes;
    const auto tail = reader.read(tailStart, tailBytes);
    if (!tail) return std::nullopt;
    for (std::size_t at = tail->size() - kEndBytes + 1; at-- > 0;) {
      if (u32At(*tail, at) == kEndSignature && at + kEndBytes + u16At(*tail, at + 20) == tail->size())
        return tailStart + at;
    }
    if (tailBytes == reader.size()) break;
  }
  return std::nullopt;
}

std::optional<ZipDirectory> readZipDirectory(CheckReader& reader) {
  const auto place = findDirectory(reader);
  if (!place) return std::nullopt;
  if (place->size > place->recordOffset || place->entries > place->size / kEntryBytes)
    return damaged(reader), std::nullopt;
  if (place->entries > reader.budget().entries) {
    reader.stop(ArchiveFinding::Kind::overBudget);
    return std::nullopt;
  }
  // The directory ends where the end record begins; what its declared
  // offset falls short of that is a prefix (a self-extractor's program).
  const std::uint64_t start = place->recordOffset - place->size;
  if (place->declaredOffset > start) return damaged(reader), std::nullopt;
  const std::uint64_t prefix = start - place->declaredOffset;
  const auto bytes = reader.read(start, place->size);
  if (!bytes) return std::nullopt;

  ZipDirectory directory;
  directory.entries.reserve(static_cast<std::size_t>(place->entries));
  ByteCursor cursor(*bytes);
  for (std::uint64_t i = 0; i < place->entries; ++i) {
    if (i % 1024 == 0 && !reader.timeLeft()) return std::nullopt;
    const std::string_view fixed = cursor.take(kEntryBytes);
    if (!cursor.ok() || u32At(fixed, 0) != kEntrySignature) return damaged(reader), std::nullopt;
    ZipEntry entry;
    entry.flags = u16At(fixed, 8);
    entry.method = u16At(fixed, 10);
    entry.modifiedTime = u16At(fixed, 12);
    entry.crc = u32At(fixed, 16);
    entry.packedSize = u32At(fixed, 20);
    entry.size = u32At(fixed, 24);
    entry.localHeaderOffset = u32At(fixed, 42);
    entry.name = cursor.take(u16At(fixed, 28));
    const std::string_view extra = cursor.take(u16At(fixed, 30));
    cursor.skip(u16At(fixed, 32));
    if (!cursor.ok()) return damaged(reader), std::nullopt;
    if (entry.flags & 0x0001) {
      if (entry.flags & 0x0040)
        entry.encryption = ZipEncryption::strong;
      else if (entry.method == 99)
        entry.encryption = ZipEncryption::aes;
      else
        entry.encryption = ZipEncryption::zipCrypto;
    }
    if (!readExtraFields(extra, entry, entry.size == kLongest32, entry.packedSize == kLongest32,
                         entry.localHeaderOffset == kLongest32))
      return damaged(reader), std::nullopt;
    if (entry.localHeaderOffset > UINT64_MAX - prefix) return damaged(reader), std::nullopt;
    entry.localHeaderOffset += prefix;
    if (!plausible(entry, start)) return damaged(reader), std::nullopt;
    directory.entries.push_back(std::move(entry));
  }
  // A directory that holds more entries than its end record says lies.
  if (cursor.left() >= 4 && u32At(cursor.rest(), 0) == kEntrySignature) return damaged(reader), std::nullopt;
  return directory;
}

}  // namespace vusk::archive
