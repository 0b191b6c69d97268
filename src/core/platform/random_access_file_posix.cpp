#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/open_problem.h"
#include "platform/random_access_file.h"

namespace vusk::platform {

struct RandomAccessFile::Handle {
  explicit Handle(int descriptor) : fd(descriptor) {}
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  int fd;
};

RandomAccessFile::RandomAccessFile(std::unique_ptr<Handle> handle, std::uint64_t size)
    : handle_(std::move(handle)), size_(size) {}
RandomAccessFile::RandomAccessFile(RandomAccessFile&&) noexcept = default;
RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&&) noexcept = default;
RandomAccessFile::~RandomAccessFile() = default;

std::variant<RandomAccessFile, FileProblem> RandomAccessFile::open(const std::filesystem::path& path) {
  // Looked at before the open, so that a pipe or a device is not even
  // opened; the descriptor's own status is what counts afterwards.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return problemOfOpenError(errno);
  if (!S_ISREG(status.st_mode)) return FileProblem::notRegularFile;
  auto handle = std::make_unique<Handle>(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (handle->fd < 0) return problemOfOpenError(errno);
  if (::fstat(handle->fd, &status) != 0) return FileProblem::unreadable;
  if (!S_ISREG(status.st_mode)) return FileProblem::notRegularFile;
  if (status.st_size < 0) return FileProblem::unreadable;
  return RandomAccessFile(std::move(handle), static_cast<std::uint64_t>(status.st_size));
}

bool RandomAccessFile::readAt(std::uint64_t offset, std::span<char> into) {
  std::size_t filled = 0;
  while (filled < into.size()) {
    const ssize_t got =
        ::pread(handle_->fd, into.data() + filled, into.size() - filled, static_cast<off_t>(offset + filled));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace vusk::platform
