#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "platform/checked_file.h"
#include "platform/read_to_end.h"

namespace vusk::platform {

// How reading an opened file's content ended.
enum class ContentRead {
  whole,      // to the end of the file
  failed,     // a read failed
  tooLarge,   // more than the caller allows came
  otherSize,  // the content ended before, or went on past, the size expected
  otherContent,  // read again, the file gave other bytes
};

// Takes the handle back to the file's first byte; false when it cannot.
using Rewind = std::function<bool()>;

// Reads the content of a file opened and looked at by readChecked:
// `reportedBytes` is its size at the open, `readPiece` reads from its
// handle, `rewind` takes the handle back to the start for a second read.
using ContentReader =
    std::function<ContentRead(std::uint64_t reportedBytes, const ReadPiece& readPiece, const Rewind& rewind)>;

// Whether a read that ended is the file as it stood at one moment: a
// change that moves neither the size nor the times (a write through a
// shared memory map reaches the times only when it is written back) leaves
// the first read a mix of two moments, which a second read of the same
// handle does not give again. `whole` when the second read gives exactly
// `content`, else otherContent (or failed).
ContentRead confirmByRereading(std::span<const char> content, const ReadPiece& readPiece, const Rewind& rewind);

// The checked read with the content left to `readContent`: the file at
// `path` is opened and looked at as readCheckedFile says (a file over
// `maxBytes` is refused before any read), read by `readContent`, and its
// size and times compared after the read. One for each system; what it
// gives is the read's problem, nothing when there is none.
std::optional<FileProblem> readChecked(const std::filesystem::path& path, std::uint64_t maxBytes,
                                       const ContentReader& readContent);

}  // namespace vusk::platform
