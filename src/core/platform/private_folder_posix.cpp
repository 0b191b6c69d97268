#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/private_folder.h"

namespace vusk::platform {
namespace {

std::filesystem::path temporaryFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);  // TMPDIR, else /tmp
  return error ? std::filesystem::path("/tmp") : folder;
}

// The private folders of this user under `base` whose process is gone.
// Only a real folder (not a link) that the user owns and keeps to itself
// is taken for one: in a shared /tmp anyone may make a folder of that name.
void removeLeftovers(const std::filesystem::path& base) {
  std::error_code error;
  std::filesystem::directory_iterator entries(base, error);
  if (error) return;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().native();
    const auto process = privateFolderOwnerProcess(name);
    if (!process || static_cast<pid_t>(*process) == getpid()) continue;
    struct stat status {};
    if (lstat(entry.path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid() ||
        (status.st_mode & 077) != 0)
      continue;
    // A process of that id still running (or one we may not signal) may be
    // the folder's: left alone.
    if (kill(static_cast<pid_t>(*process), 0) == 0 || errno != ESRCH) continue;
    std::filesystem::remove_all(entry.path(), error);
  }
}

}  // namespace

std::optional<PrivateFolder> PrivateFolder::create() {
  const std::filesystem::path base = temporaryFolder();
  removeLeftovers(base);
  const std::string pattern =
      (base / (std::string(kPrivateFolderPrefix) + std::to_string(getpid()) + "-XXXXXX")).native();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes the folder with mode 0700, under a name nobody had.
  if (mkdtemp(name.data()) == nullptr) return std::nullopt;
  return PrivateFolder(std::string(name.data()));
}

}  // namespace vusk::platform
