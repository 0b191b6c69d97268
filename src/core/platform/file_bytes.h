#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace vusk::platform {

// A file's bytes, read whole into one block. Large blocks come straight
// from the system and are marked for huge pages where the system has them:
// a 20 MB file then costs a handful of page faults instead of thousands.
class FileBytes {
 public:
  FileBytes() = default;
  explicit FileBytes(std::size_t size);

  char* data() { return block_.get(); }
  std::string_view view() const { return {block_.get(), size_}; }
  std::size_t size() const { return size_; }

  // Keeps only the first `size` bytes (a read that ended early); the block
  // itself stays as it was allocated.
  void shrinkTo(std::size_t size) {
    if (size < size_) size_ = size;
  }

 private:
  struct Release {
    std::size_t mappedSize;  // 0: allocated with new[]
    void operator()(char* block) const;
  };
  std::unique_ptr<char[], Release> block_;
  std::size_t size_ = 0;
};

}  // namespace vusk::platform
