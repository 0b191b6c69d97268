#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <variant>

#include "platform/checked_file.h"

namespace vusk::platform {

// A regular file opened for reads at chosen offsets, for readers that look
// at a few places of a large file (an archive's directory at its end, one
// entry's first bytes) instead of reading it whole. Opened as the checked
// reader opens files: a pipe, a device or a folder is refused before any
// read, and opening never waits for a writer. One file per system:
// random_access_file_posix.cpp, random_access_file_win32.cpp.
class RandomAccessFile {
 public:
  static std::variant<RandomAccessFile, FileProblem> open(const std::filesystem::path& path);

  RandomAccessFile(RandomAccessFile&&) noexcept;
  RandomAccessFile& operator=(RandomAccessFile&&) noexcept;
  ~RandomAccessFile();

  // The size at the open.
  std::uint64_t size() const { return size_; }

  // Fills `into` from `offset` on; false when a read fails or the file
  // ends first.
  bool readAt(std::uint64_t offset, std::span<char> into);

 private:
  struct Handle;
  RandomAccessFile(std::unique_ptr<Handle> handle, std::uint64_t size);
  std::unique_ptr<Handle> handle_;
  std::uint64_t size_ = 0;
};

}  // namespace vusk::platform
