#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "settings/file_exposure.h"

namespace vusk::settings {

// Any permission for group or others, read or write, exposes the password.
FileExposure exposureOf(const std::filesystem::path& file, const std::string& name) {
  FileExposure exposure;
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) {
    exposure.unreadable = std::string("cannot read the settings file: ") + std::strerror(errno);
    return exposure;
  }
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    exposure.exposed = std::string("permissions ") + mode +
                       " let group or others read or write this file, which holds the mail password; run chmod 600 " +
                       name;
  }
  return exposure;
}

}  // namespace vusk::settings
