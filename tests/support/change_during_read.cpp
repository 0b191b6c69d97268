// A `read` that changes a file after the first piece a program takes from
// it (see change_during_read.h). It stands in front of the C library's
// read, which it calls for the read itself.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "support/change_during_read.h"

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);

ReadFunction libraryRead() {
  static const auto next = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
  return next;
}

// The file the descriptor is open on, as the kernel names it.
std::string pathOf(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// Writes `bytes` at `offset`, or at the end when `offset` is negative.
void writeInto(const std::string& path, const std::vector<char>& bytes, off_t offset) {
  const int fd = ::open(path.c_str(), O_WRONLY | (offset < 0 ? O_APPEND : 0));
  if (fd < 0) std::abort();
  const ssize_t written =
      offset < 0 ? ::write(fd, bytes.data(), bytes.size()) : ::pwrite(fd, bytes.data(), bytes.size(), offset);
  if (written != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(fd);
}

void change(const std::string& how, const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) std::abort();
  if (how == "truncate") {
    if (::truncate(path.c_str(), status.st_size / 2) != 0) std::abort();
  } else if (how == "rewrite") {
    // One value throughout: the tests' files are random, so no piece of
    // the file as it was read can be told from the new one by size.
    writeInto(path, std::vector<char>(static_cast<std::size_t>(status.st_size), '\x5a'), 0);
  } else if (how == "grow") {
    writeInto(path, std::vector<char>(64 * 1024, 'g'), -1);
  } else {
    std::abort();  // a change the tests do not know: the test is wrong
  }
}

// Changes the named file after the first read from it, once for each value
// of the variable, so that a test may ask again with another value.
void changeAfterRead(int fd) {
  const char* value = std::getenv(vusk::test::kChangeDuringReadVariable);
  if (value == nullptr) return;
  const std::string request(value);
  const auto space = request.find(' ');
  if (space == std::string::npos) return;
  const std::string path = request.substr(space + 1);
  if (pathOf(fd) != path) return;

  static std::mutex mutex;
  static std::string done;
  std::lock_guard lock(mutex);
  if (done == request) return;
  done = request;
  change(request.substr(0, space), path);
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  const ssize_t got = libraryRead()(fd, buffer, count);
  if (got > 0) changeAfterRead(fd);
  return got;
}
