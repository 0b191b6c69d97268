#include "platform/checked_file.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/checked_read.h"

namespace vusk::platform {
namespace {

// Fills `block` from the file and makes sure nothing follows: a file that
// ends early or goes on has another size than the one expected.
ContentRead fillExactly(std::span<char> block, const ReadPiece& readPiece, const ReadProgress& progress) {
  std::size_t filled = 0;
  while (filled < block.size()) {
    const auto got = readPiece(block.data() + filled, std::min(kReadPieceBytes, block.size() - filled));
    if (!got) return ContentRead::failed;
    if (*got == 0) return ContentRead::otherSize;
    filled += *got;
    if (progress) progress(filled);
  }
  char beyond = 0;
  const auto got = readPiece(&beyond, 1);
  if (!got) return ContentRead::failed;
  return *got == 0 ? ContentRead::whole : ContentRead::otherSize;
}

}  // namespace

ContentRead confirmByRereading(std::span<const char> content, const ReadPiece& readPiece, const Rewind& rewind) {
  if (!rewind()) return ContentRead::failed;
  // One byte more than the content can hold shows a file that has grown.
  std::vector<char> piece(std::min(kReadPieceBytes, content.size()) + 1);
  std::size_t compared = 0;
  for (;;) {
    const auto got = readPiece(piece.data(), piece.size());
    if (!got) return ContentRead::failed;
    if (*got == 0) return compared == content.size() ? ContentRead::whole : ContentRead::otherContent;
    if (*got > content.size() - compared ||
        !std::equal(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*got), content.begin() + compared))
      return ContentRead::otherContent;
    compared += *got;
  }
}

CheckedFile readCheckedFile(const std::filesystem::path& path, std::uint64_t maxBytes, const ReadProgress& progress) {
  ReadToEnd read;
  const auto problem = readChecked(
      path, maxBytes, [&](std::uint64_t reportedBytes, const ReadPiece& readPiece, const Rewind& rewind) {
        read = readToEnd(reportedBytes, maxBytes, readPiece, progress);
        if (read.failed) return ContentRead::failed;
        if (read.tooLarge) return ContentRead::tooLarge;
        return confirmByRereading({read.bytes.view().data(), read.bytes.size()}, readPiece, rewind);
      });
  if (problem) return CheckedFile::failed(*problem);
  CheckedFile result;
  result.bytes = std::move(read.bytes);
  return result;
}

std::optional<FileProblem> readCheckedFileInto(const std::filesystem::path& path, std::span<char> block,
                                               const ReadProgress& progress) {
  // No limit of its own: the block is the size the file must have.
  return readChecked(path, UINT64_MAX,
                     [&](std::uint64_t reportedBytes, const ReadPiece& readPiece, const Rewind& rewind) {
                       if (reportedBytes != block.size()) return ContentRead::otherSize;
                       const ContentRead read = fillExactly(block, readPiece, progress);
                       if (read != ContentRead::whole) return read;
                       return confirmByRereading(block, readPiece, rewind);
                     });
}

std::optional<FileProblem> findReadProblem(const std::filesystem::path& path) {
  // The reader opens the file and checks what it is before it reads, and
  // takes at most the bytes allowed (plus one, which shows there are more):
  // allowing none opens it the same way without reading it. A file with
  // content is then "too large", which here means readable.
  const CheckedFile probe = readCheckedFile(path, 0);
  if (probe.problem == FileProblem::tooLarge) return std::nullopt;
  return probe.problem;
}

}  // namespace vusk::platform
