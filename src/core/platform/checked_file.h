#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "platform/file_bytes.h"

namespace vusk::platform {

// Why a file could not be read as one consistent whole.
enum class FileProblem {
  missing,           // nothing of that name (or a folder on the way is missing)
  unreadable,        // there, but it cannot be opened or read
  notRegularFile,    // a folder, a pipe, a device, a socket
  tooLarge,          // more bytes than the caller allows
  changedWhileRead,  // its size or modification time moved during the read
};

// The whole content of a file, or why there is none.
struct CheckedFile {
  FileBytes bytes;  // empty when `problem` is set
  std::optional<FileProblem> problem;

  bool ok() const { return !problem; }
  static CheckedFile failed(FileProblem why) {
    CheckedFile file;
    file.problem = why;
    return file;
  }
};

// Called after each piece the reader takes from the file, with the count
// of bytes read so far. Tests change the file there, so that a change lands
// in the middle of a read without depending on timing.
using ReadProgress = std::function<void(std::uint64_t bytesRead)>;

// Reads the file at `path` once, from one open handle, without ever waiting
// for a writer: a pipe or device named by the path (or by a link) is refused
// without a read, whenever it was put there. The content is read to its end,
// not to the size the file system reported, and at most `maxBytes` of it are
// accepted. The size and the modification and change times are compared
// before and after the read, so a file truncated, rewritten or still growing
// while it was read is reported, not returned mixed or cut.
CheckedFile readCheckedFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                            const ReadProgress& progress = {});

// Reads the file at `path` into `block`, which its content must fill
// exactly, checked as readCheckedFile reads: a file of another size than the
// block, at the open or by the end of the read, counts as changed while it
// was read. `progress` is told after each piece; the bytes before the count
// it gives are final, so another thread may take them while the rest is
// read, but they are the file's only once the read has ended without a
// problem.
std::optional<FileProblem> readCheckedFileInto(const std::filesystem::path& path, std::span<char> block,
                                               const ReadProgress& progress = {});

// Why the file at `path` could not be read now, or nothing when it could:
// it is opened and looked at as readCheckedFile does, and at most one byte
// of it is read. For a check before work that should not begin for a file
// that cannot be sent.
std::optional<FileProblem> findReadProblem(const std::filesystem::path& path);

}  // namespace vusk::platform
