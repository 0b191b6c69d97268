#include "archive/zip_trial_read.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace vusk::archive {
namespace {

// The block libarchive is handed at a time: its first read of an entry's
// data takes one, which is the most of the data the trial reads.
constexpr std::uint64_t kBlockBytes = 16 * 1024;

// libarchive's view of the file: reads at its position through the
// check's reader, so that they are counted and bounded like the check's
// own, and the regions the check has read already come from there.
struct Feed {
  CheckReader& reader;
  std::uint64_t position = 0;
  std::string block;
};

la_ssize_t readBlock(struct archive*, void* data, const void** buffer) {
  Feed& feed = *static_cast<Feed*>(data);
  if (feed.position >= feed.reader.size()) return 0;
  const std::string_view known = feed.reader.alreadyRead(feed.position);
  if (!known.empty()) {
    feed.block.assign(known.substr(0, static_cast<std::size_t>(kBlockBytes * 4)));
  } else {
    const std::uint64_t end = std::min({feed.position + kBlockBytes, feed.reader.nextReadRegion(feed.position),
                                        feed.reader.size()});
    auto bytes = feed.reader.read(feed.position, end - feed.position);
    if (!bytes) return ARCHIVE_FATAL;
    feed.block = std::move(*bytes);
  }
  feed.position += feed.block.size();
  *buffer = feed.block.data();
  return static_cast<la_ssize_t>(feed.block.size());
}

la_int64_t seekTo(struct archive*, void* data, la_int64_t offset, int whence) {
  Feed& feed = *static_cast<Feed*>(data);
  const auto size = static_cast<la_int64_t>(feed.reader.size());
  la_int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<la_int64_t>(feed.position);
  if (whence == SEEK_END) base = size;
  const la_int64_t target = base + offset;
  if (target < 0 || target > size) return ARCHIVE_FATAL;
  feed.position = static_cast<std::uint64_t>(target);
  return target;
}

la_int64_t skipBy(struct archive*, void* data, la_int64_t request) {
  Feed& feed = *static_cast<Feed*>(data);
  if (request <= 0) return 0;
  const std::uint64_t skipped = std::min<std::uint64_t>(static_cast<std::uint64_t>(request),
                                                        feed.reader.size() - feed.position);
  feed.position += skipped;
  return static_cast<la_int64_t>(skipped);
}

struct ArchiveFree {
  void operator()(struct archive* reading) const { archive_read_free(reading); }
};

// libarchive names a wrong password so, for ZipCrypto and AES alike.
bool passwordRefused(struct archive* reading) {
  const char* said = archive_error_string(reading);
  return said && std::string_view(said).find("passphrase") != std::string_view::npos;
}

bool methodUnsupported(struct archive* reading) {
  const char* said = archive_error_string(reading);
  return said && std::string_view(said).find("nsupported") != std::string_view::npos;
}

}  // namespace

TrialRead tryFirstEntry(CheckReader& reader, std::string_view password) {
  // libarchive reads the directory through the seekable ZIP reader (the
  // one that honours a prefix), which the check's own parse has already
  // bounded; its walk goes by the entries' offsets.
  const std::unique_ptr<struct archive, ArchiveFree> reading(archive_read_new());
  if (!reading) return TrialRead::notTried;
  Feed feed{reader, 0, {}};
  const std::string passphrase(password.substr(0, password.find('\0')));
  if (archive_read_support_format_zip_seekable(reading.get()) != ARCHIVE_OK ||
      archive_read_add_passphrase(reading.get(), passphrase.c_str()) != ARCHIVE_OK ||
      archive_read_set_read_callback(reading.get(), readBlock) != ARCHIVE_OK ||
      archive_read_set_seek_callback(reading.get(), seekTo) != ARCHIVE_OK ||
      archive_read_set_skip_callback(reading.get(), skipBy) != ARCHIVE_OK ||
      archive_read_set_callback_data(reading.get(), &feed) != ARCHIVE_OK ||
      archive_read_open1(reading.get()) != ARCHIVE_OK)
    return TrialRead::notTried;

  std::uint32_t seen = 0;
  struct archive_entry* entry = nullptr;
  for (;;) {
    if (++seen > reader.budget().entries) {
      reader.stop(ArchiveFinding::Kind::overBudget);
      return TrialRead::notTried;
    }
    const int header = archive_read_next_header(reading.get(), &entry);
    if (header == ARCHIVE_EOF || header < ARCHIVE_WARN) return TrialRead::notTried;
    if (archive_entry_filetype(entry) == AE_IFREG) break;
  }
  std::array<char, 4096> plain{};
  const la_ssize_t got = archive_read_data(reading.get(), plain.data(), plain.size());
  if (got >= 0) return TrialRead::opened;
  if (reader.stopped() || methodUnsupported(reading.get())) return TrialRead::notTried;
  if (passwordRefused(reading.get())) return TrialRead::refused;
  // The password passed the entry's own check, but what it deciphers is
  // no stream the method decodes.
  return TrialRead::refused;
}

}  // namespace vusk::archive
