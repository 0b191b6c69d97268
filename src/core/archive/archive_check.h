#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vusk::archive {

// The archive formats the check knows by their content (never by the name).
enum class ArchiveFormat { none, zip, rar4, rar5, sevenZip };

// What the check found in a chosen file: whether it is an archive that the
// vendors' robots open with the archive password, and if not, why not.
struct ArchiveFinding {
  enum class Kind {
    openedByPassword,   // every entry (or the headers) encrypted, and the
                        // archive password opens them
    notAnArchive,       // none of the formats above by its content
    notEncrypted,       // an archive with at least one entry in the clear
    otherPassword,      // encrypted, and the archive password does not open it
    passwordUnchecked,  // encrypted in a way whose password cannot be tried
                        // without unpacking (a RAR 4 archive's data alone)
    damaged,            // known format, but its headers are cut short or lie
    overBudget,         // the check's time or read budget ran out first
    unreadable,         // the file could not be opened or read
  };
  Kind kind = Kind::unreadable;
  ArchiveFormat format = ArchiveFormat::none;
  // How many of the file's bytes the check read.
  std::uint64_t bytesRead = 0;

  // The file can be sent as it is without asking the user.
  bool takenAsIs() const { return kind == Kind::openedByPassword; }
};

// The check's bounds on a hostile file: it never reads more than
// `bytesRead` of it, never looks at more than `entries` entries, and gives up
// after `time`. It never unpacks anything to disk.
struct CheckBudget {
  std::chrono::milliseconds time{2000};
  std::uint64_t bytesRead = 4u << 20;
  std::uint32_t entries = 100000;
};

// Looks inside the file at `path` (UTF-8, as the core carries paths and the
// path label holds them; opened as the system wants it): its format by
// content, whether its entries or headers are encrypted, and whether
// `password` opens them. A file that cannot be opened as a regular file (a
// pipe, a device, a folder, nothing there) is `unreadable`, without waiting.
// `password` is bytes for ZIP and RAR 5 (UTF-8), UTF-16LE of its UTF-8 for
// 7z and RAR 4.
ArchiveFinding checkArchive(const std::string& path, std::string_view password, const CheckBudget& budget = {});

// The same over bytes in memory (the fuzzer's way in).
ArchiveFinding checkArchiveBytes(std::string_view bytes, std::string_view password, const CheckBudget& budget = {});

}  // namespace vusk::archive
