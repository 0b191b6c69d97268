#include "platform/read_to_end.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace vusk::platform {
namespace {

// A file that holds more than it reported (files of the proc file system
// report 0) is read into a block that grows from this size.
constexpr std::size_t kFirstGrowth = 64 * 1024;

}  // namespace

ReadToEnd readToEnd(std::uint64_t reportedBytes, std::uint64_t maxBytes, const ReadPiece& readPiece,
                    const ReadProgress& progress) {
  ReadToEnd result;
  const auto accepted =
      static_cast<std::size_t>(std::min<std::uint64_t>(maxBytes, std::numeric_limits<std::size_t>::max() / 2));
  // One byte more than reported shows at once whether the file holds more.
  FileBytes block(static_cast<std::size_t>(std::min<std::uint64_t>(reportedBytes, accepted)) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == block.size()) {
      if (filled > accepted) break;  // too large already: nothing more is needed
      FileBytes larger(std::min(std::max(block.size() * 2, kFirstGrowth), accepted + 1));
      std::memcpy(larger.data(), block.data(), filled);
      block = std::move(larger);
    }
    const auto got = readPiece(block.data() + filled, std::min(kReadPieceBytes, block.size() - filled));
    if (!got) {
      result.failed = true;
      return result;
    }
    if (*got == 0) break;
    filled += *got;
    if (progress) progress(filled);
  }
  result.tooLarge = filled > accepted;
  block.shrinkTo(filled);
  result.bytes = std::move(block);
  return result;
}

}  // namespace vusk::platform
