#include <windows.h>

#include "platform/open_problem.h"
#include "platform/random_access_file.h"

namespace vusk::platform {

struct RandomAccessFile::Handle {
  explicit Handle(HANDLE file) : handle(file) {}
  ~Handle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE handle;
};

RandomAccessFile::RandomAccessFile(std::unique_ptr<Handle> handle, std::uint64_t size)
    : handle_(std::move(handle)), size_(size) {}
RandomAccessFile::RandomAccessFile(RandomAccessFile&&) noexcept = default;
RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&&) noexcept = default;
RandomAccessFile::~RandomAccessFile() = default;

std::variant<RandomAccessFile, FileProblem> RandomAccessFile::open(const std::filesystem::path& path) {
  if (path.empty()) return FileProblem::missing;
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) {
    if (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileProblem::notRegularFile;
  } else if (const FileProblem problem = problemOfOpenError(GetLastError()); problem == FileProblem::missing) {
    return problem;
  }
  // Shared as the checked reader shares: the user's programs are never
  // locked out by the check. A named pipe's server learns nothing of who
  // opened it, and the handle's type is checked before any read.
  auto handle = std::make_unique<Handle>(CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr));
  if (handle->handle == INVALID_HANDLE_VALUE) return problemOfOpenError(GetLastError());
  if (GetFileType(handle->handle) != FILE_TYPE_DISK) return FileProblem::notRegularFile;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle->handle, &size) || size.QuadPart < 0) return FileProblem::unreadable;
  return RandomAccessFile(std::move(handle), static_cast<std::uint64_t>(size.QuadPart));
}

bool RandomAccessFile::readAt(std::uint64_t offset, std::span<char> into) {
  std::size_t filled = 0;
  while (filled < into.size()) {
    const std::uint64_t at = offset + filled;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::size_t left = into.size() - filled;
    const DWORD ask = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!ReadFile(handle_->handle, into.data() + filled, ask, &got, &where) || got == 0) return false;
    filled += got;
  }
  return true;
}

}  // namespace vusk::platform
