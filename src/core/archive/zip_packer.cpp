// The encrypted ZIP that Browse and vusk-send offer to make: libarchive's
// ZIP writer, ZipCrypto and deflate, the file streamed through it.
#include "archive/zip_packer.h"

#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/checked_read.h"
#include "platform/native_path.h"

namespace vusk::archive {
namespace {

struct ArchiveWriterDeleter {
  void operator()(struct archive* writer) const { archive_write_free(writer); }
};
using ArchiveWriter = std::unique_ptr<struct archive, ArchiveWriterDeleter>;

struct EntryDeleter {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};
using Entry = std::unique_ptr<archive_entry, EntryDeleter>;

// Where libarchive's output goes: the archive file, counted, and stopped
// the moment it reaches the limit (the rest would be thrown away).
struct ZipOutput {
  std::ofstream file;
  std::uint64_t written = 0;
  std::uint64_t limit = 0;
  bool overLimit = false;
  bool failed = false;
};

la_ssize_t writeToFile(struct archive*, void* data, const void* buffer, size_t length) {
  auto& output = *static_cast<ZipOutput*>(data);
  if (output.written + length >= output.limit) {
    output.overLimit = true;
    return -1;
  }
  output.file.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(length));
  if (!output.file) {
    output.failed = true;
    return -1;
  }
  output.written += length;
  return static_cast<la_ssize_t>(length);
}

int closeFile(struct archive*, void* data) {
  auto& output = *static_cast<ZipOutput*>(data);
  output.file.close();
  if (output.file.fail()) output.failed = true;
  return output.failed ? ARCHIVE_FATAL : ARCHIVE_OK;
}

// Seconds since 1970 of the file's modification time; nothing when the
// system will not say.
std::optional<std::int64_t> modificationTimeOf(const std::filesystem::path& file) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(file, error);
  if (error) return std::nullopt;
  const auto systemTime = std::chrono::file_clock::to_sys(written);
  return std::chrono::duration_cast<std::chrono::seconds>(systemTime.time_since_epoch()).count();
}

PackOutcome::Kind kindOf(platform::FileProblem problem) {
  switch (problem) {
    case platform::FileProblem::changedWhileRead:
      return PackOutcome::Kind::sourceChanged;
    case platform::FileProblem::tooLarge:
      return PackOutcome::Kind::tooLarge;
    case platform::FileProblem::missing:
    case platform::FileProblem::unreadable:
    case platform::FileProblem::notRegularFile:
      break;
  }
  return PackOutcome::Kind::sourceUnreadable;
}

// The pieces of the file handed to the writer, one block at a time.
constexpr std::size_t kBlockBytes = 256 * 1024;

}  // namespace

std::uint64_t packedSizeBound(std::uint64_t fileBytes, std::size_t nameBytes) {
  // zlib's deflateBound for its default window and memory: stored blocks
  // of at most 16 KiB, each with its 5-byte head, are the worst case.
  const std::uint64_t deflated = fileBytes + (fileBytes >> 12) + (fileBytes >> 14) + (fileBytes >> 25) + 13;
  // The local header and the central directory's (30 and 46 bytes, the
  // name in each, up to 64 bytes of extra fields in each: times, owner,
  // ZIP64 sizes), the 12-byte encryption header, the data descriptor (24
  // with ZIP64 sizes), the ZIP64 end records (56 and 20) and the end of
  // the directory (22).
  const std::uint64_t headers = 30 + 46 + 2 * (static_cast<std::uint64_t>(nameBytes) + 64) + 12 + 24 + 56 + 20 + 22;
  return deflated + headers;
}

PackOutcome packIntoEncryptedZip(const std::string& sourcePath, std::string_view password,
                                 const std::string& folder, std::uint64_t sizeLimit) {
  const std::filesystem::path source = platform::pathFromUtf8(sourcePath);
  const std::filesystem::path name = source.filename();
  if (name.empty()) return {PackOutcome::Kind::sourceUnreadable};
  std::filesystem::path zipName = name;
  zipName += ".zip";
  const std::filesystem::path zipFile = platform::pathFromUtf8(folder) / zipName;

  // The output outlives the writer: freeing a writer that was not closed
  // still hands it what is left, so the writer goes first.
  ZipOutput output;
  output.limit = sizeLimit;
  ArchiveWriter writer(archive_write_new());
  if (!writer) return {PackOutcome::Kind::writeFailed};
  const std::string passphrase(password);
  // Names in UTF-8 and flagged so; deflate; ZipCrypto, not AES: the
  // vendors' robots open the traditional encryption.
  if (archive_write_set_format_zip(writer.get()) != ARCHIVE_OK ||
      archive_write_set_options(writer.get(), "zip:hdrcharset=UTF-8,zip:compression=deflate,zip:encryption=zipcrypt") !=
          ARCHIVE_OK ||
      archive_write_set_passphrase(writer.get(), passphrase.c_str()) != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(writer.get(), 1) != ARCHIVE_OK)
    return {PackOutcome::Kind::writeFailed};

  // The folder is the caller's own: a file of that name there is no one
  // else's, and is replaced.
  output.file.open(zipFile, std::ios::binary | std::ios::trunc);
  if (!output.file) return {PackOutcome::Kind::writeFailed};
  const auto removeZip = [&] {
    // What the writer still hands over when it is freed meets a closed
    // file and is dropped.
    output.file.close();
    std::error_code ignored;
    std::filesystem::remove(zipFile, ignored);
  };
  if (archive_write_open2(writer.get(), &output, nullptr, writeToFile, closeFile, nullptr) != ARCHIVE_OK) {
    removeZip();
    return {PackOutcome::Kind::writeFailed};
  }

  bool headerFailed = false;
  bool dataFailed = false;
  const auto problem = platform::readChecked(
      source, sizeLimit - 1,
      [&](std::uint64_t reportedBytes, const platform::ReadPiece& readPiece, const platform::Rewind&) {
        Entry entry(archive_entry_new());
        if (!entry) {
          headerFailed = true;
          return platform::ContentRead::failed;
        }
        archive_entry_set_pathname_utf8(entry.get(), platform::utf8Of(name).c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        // The size given up front: an entry of no bytes is then stored, and
        // not encrypted (there is nothing to hide, and libarchive writes no
        // encryption header for an entry it is given no data for, which
        // every reader then takes for a wrong password).
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(reportedBytes));
        if (const auto mtime = modificationTimeOf(source)) archive_entry_set_mtime(entry.get(), *mtime, 0);
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) {
          headerFailed = true;
          return platform::ContentRead::failed;
        }
        std::vector<char> block(kBlockBytes);
        std::uint64_t total = 0;
        for (;;) {
          const auto got = readPiece(block.data(), block.size());
          if (!got) return platform::ContentRead::failed;
          if (*got == 0) break;
          total += *got;
          if (total > reportedBytes) return platform::ContentRead::otherSize;
          if (archive_write_data(writer.get(), block.data(), *got) != static_cast<la_ssize_t>(*got)) {
            dataFailed = true;
            return platform::ContentRead::failed;
          }
        }
        return total == reportedBytes ? platform::ContentRead::whole : platform::ContentRead::otherSize;
      });

  if (problem) {
    removeZip();
    if (output.overLimit) return {PackOutcome::Kind::tooLarge};
    if (headerFailed || dataFailed) return {PackOutcome::Kind::writeFailed};
    return {kindOf(*problem)};
  }
  // The central directory is written at the close.
  const int closed = archive_write_close(writer.get());
  if (closed != ARCHIVE_OK || output.failed || output.overLimit) {
    const bool overLimit = output.overLimit;
    removeZip();
    return {overLimit ? PackOutcome::Kind::tooLarge : PackOutcome::Kind::writeFailed};
  }
  return {PackOutcome::Kind::packed, platform::utf8Of(zipFile), output.written};
}

}  // namespace vusk::archive
