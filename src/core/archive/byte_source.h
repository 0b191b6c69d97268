#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/random_access_file.h"

namespace vusk::archive {

// Where the check's bytes come from: a file, or bytes in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `into` from `offset` on; false when the read fails.
  virtual bool readAt(std::uint64_t offset, std::span<char> into) = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool readAt(std::uint64_t offset, std::span<char> into) override;

 private:
  std::string_view bytes_;
};

class FileSource final : public ByteSource {
 public:
  explicit FileSource(platform::RandomAccessFile file) : file_(std::move(file)) {}
  std::uint64_t size() const override { return file_.size(); }
  bool readAt(std::uint64_t offset, std::span<char> into) override { return file_.readAt(offset, into); }

 private:
  platform::RandomAccessFile file_;
};

}  // namespace vusk::archive
