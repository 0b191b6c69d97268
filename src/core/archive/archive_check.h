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

// Looks inside the file at `path` (a native path, as the path label holds
// it): its format by content, whether its entries or headers are encrypted,
// and whether `password` opens them.
ArchiveFinding checkArchive(const std::string& path, std::string_view password, const CheckBudget& budget = {});

// The same over bytes in memory (the fuzzer's way in).
ArchiveFinding checkArchiveBytes(std::string_view bytes, std::string_view password, const CheckBudget& budget = {});

}  // namespace vusk::archive
