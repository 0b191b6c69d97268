#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "setup/private_file.h"

namespace vusk::setup {
namespace {

// The call and errno, in words that do not depend on the locale.
std::string failure(std::string_view call, int error) {
  return std::string(call) + " failed (errno " + std::to_string(error) + ")";
}

}  // namespace

bool writeNewPrivateFile(const std::filesystem::path& file, std::string_view content, std::string& detail) {
  // Private from its creation: O_EXCL makes it ours and new (never a file
  // or link someone put there), and mode 0600 holds from the first byte.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    detail = failure("open", errno);
    return false;
  }
  bool written = true;
  // The umask may have taken bits away; the owner needs to read and write it.
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
    detail = failure("fchmod", errno);
    written = false;
  }
  while (written && !content.empty()) {
    const ssize_t count = ::write(fd, content.data(), content.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      detail = failure("write", errno);
      written = false;
      break;
    }
    content.remove_prefix(static_cast<std::size_t>(count));
  }
  if (written && ::fsync(fd) != 0) {
    detail = failure("fsync", errno);
    written = false;
  }
  if (::close(fd) != 0 && written) {
    detail = failure("close", errno);
    written = false;
  }
  if (!written) ::unlink(file.c_str());
  return written;
}

bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string& detail) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    detail = failure("rename", errno);
    return false;
  }
  // The new name on the disk too; a folder that cannot be synced still
  // holds the file.
  const auto folder = to.parent_path().empty() ? std::filesystem::path(".") : to.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return true;
}

}  // namespace vusk::setup
