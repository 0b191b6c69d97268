#include "platform/file_bytes.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vusk::platform {
namespace {
// Below this a plain allocation is as quick.
constexpr std::size_t kMappedFrom = 4 * 1024 * 1024;
}  // namespace

FileBytes::FileBytes(std::size_t size) : size_(size) {
#if defined(__linux__)
  if (size >= kMappedFrom) {
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block != MAP_FAILED) {
      ::madvise(block, size, MADV_HUGEPAGE);  // advice only: ignored where unsupported
      block_ = std::unique_ptr<char[], Release>(static_cast<char*>(block), Release{size});
      return;
    }
  }
#endif
  block_ = std::unique_ptr<char[], Release>(new char[size == 0 ? 1 : size], Release{0});
}

void FileBytes::Release::operator()(char* block) const {
#if defined(__linux__)
  if (mappedSize != 0) {
    ::munmap(block, mappedSize);
    return;
  }
#endif
  delete[] block;
}

}  // namespace vusk::platform
