#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/checked_file.h"
#include "platform/file_bytes.h"

namespace vusk::platform {

// Large files are read in pieces of this size, so that progress is reported
// while they are read.
inline constexpr std::size_t kReadPieceBytes = 1024 * 1024;

// Reads up to `room` bytes into `into`: the count read, 0 at the end of the
// file, or nothing when the read failed.
using ReadPiece = std::function<std::optional<std::size_t>(char* into, std::size_t room)>;

// What a read to the end of a file gave.
struct ReadToEnd {
  FileBytes bytes;
  bool failed = false;    // a read failed: `bytes` holds nothing usable
  bool tooLarge = false;  // more than the maximum came: the read stopped there
};

// Reads with `readPiece` to the end of the file, not to the size the file
// system reported (`reportedBytes`), which only sizes the first block: a
// file may hold more than it reports, and one growing while it is read is
// stopped one byte past `maxBytes`. The same on every system; only the
// piece read differs.
ReadToEnd readToEnd(std::uint64_t reportedBytes, std::uint64_t maxBytes, const ReadPiece& readPiece,
                    const ReadProgress& progress);

}  // namespace vusk::platform
