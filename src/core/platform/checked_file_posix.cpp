#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/open_problem.h"
#include "platform/checked_read.h"

namespace vusk::platform {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }

 private:
  int fd_;
};

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A write, a truncation or an append moves the size or the times; a file
// replaced under the same name is another file and does not concern the
// open handle.
bool changedBetween(const struct stat& before, const struct stat& after) {
  return before.st_size != after.st_size || !sameTime(before.st_mtim, after.st_mtim) ||
         !sameTime(before.st_ctim, after.st_ctim);
}

}  // namespace

std::optional<FileProblem> readChecked(const std::filesystem::path& path, std::uint64_t maxBytes,
                                       const ContentReader& readContent) {
  // Looked at first, so that a pipe or a device is not even opened (opening
  // one can release a writer or start a device); the descriptor's own status
  // below is what counts, since the name may be given to another file meanwhile.
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) return problemOfOpenError(errno);
  if (!S_ISREG(before.st_mode)) return FileProblem::notRegularFile;

  // Non-blocking: a pipe put there since would otherwise wait for a writer.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return problemOfOpenError(errno);
  if (::fstat(file.get(), &before) != 0) return FileProblem::unreadable;
  if (!S_ISREG(before.st_mode)) return FileProblem::notRegularFile;
  if (before.st_size < 0 || static_cast<std::uint64_t>(before.st_size) > maxBytes) return FileProblem::tooLarge;

  const ContentRead read = readContent(
      static_cast<std::uint64_t>(before.st_size),
      [&](char* into, std::size_t room) -> std::optional<std::size_t> {
        for (;;) {
          const ssize_t got = ::read(file.get(), into, room);
          if (got >= 0) return static_cast<std::size_t>(got);
          if (errno != EINTR) return std::nullopt;
        }
      },
      [&] { return ::lseek(file.get(), 0, SEEK_SET) == 0; });
  if (read == ContentRead::failed) return FileProblem::unreadable;

  struct stat after {};
  if (::fstat(file.get(), &after) != 0) return FileProblem::unreadable;
  if (changedBetween(before, after) || read == ContentRead::otherSize || read == ContentRead::otherContent)
    return FileProblem::changedWhileRead;
  if (read == ContentRead::tooLarge) return FileProblem::tooLarge;
  return std::nullopt;
}

}  // namespace vusk::platform
