#include "platform/file_bytes.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vusk::platform {
namespace {
// Below this a plain allocation is as quick.
constexpr std::size_t kMappedFrom = 4 * 1024 * 1024;

#if defined(__linux__)
// The size of a huge page on x86-64 and most arm64 kernels. The kernel backs
// only whole, aligned 2 MiB stretches of a mapping with huge pages: a block
// mapped wherever mmap puts it loses the stretches its unaligned ends cut,
// and was measured at three times the read time of an aligned one (14 ms
// against 5 ms for 20 MB, in a virtual machine where each small page fault
// is dear).
constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;

// A block of `size` bytes mapped from a huge page boundary: the mapping is
// made one huge page larger and the unaligned head and the tail beyond the
// block are given back. Null when the system refused the mapping.
char* mapAligned(std::size_t size, std::size_t& mappedSize) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  mappedSize = (size + page - 1) / page * page;
  const std::size_t span = mappedSize + kHugePage;
  void* mapping = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapping);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::size_t head = aligned - start;
  if (head != 0) ::munmap(mapping, head);
  if (const std::size_t tail = span - head - mappedSize; tail != 0)
    ::munmap(reinterpret_cast<void*>(aligned + mappedSize), tail);
  auto* block = reinterpret_cast<char*>(aligned);
  ::madvise(block, mappedSize, MADV_HUGEPAGE);  // advice only: ignored where unsupported
  return block;
}
#endif
}  // namespace

FileBytes::FileBytes(std::size_t size) : size_(size) {
#if defined(__linux__)
  if (size >= kMappedFrom) {
    std::size_t mappedSize = 0;
    if (char* block = mapAligned(size, mappedSize)) {
      block_ = std::unique_ptr<char[], Release>(block, Release{mappedSize});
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
