#pragma once

#include <optional>
#include <string>

namespace vusk::platform {

// A new folder under the system's temporary folder that only the user can
// get at (POSIX: mode 0700, made by mkdtemp; Windows: a protected DACL of
// the user, SYSTEM and Administrators), removed with everything in it when
// the object goes. One file per system: private_folder_posix.cpp,
// private_folder_win32.cpp.
class PrivateFolder {
 public:
  // Nothing when no such folder could be made.
  static std::optional<PrivateFolder> create();

  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  const std::string& path() const { return path_; }  // native path

 private:
  explicit PrivateFolder(std::string path) : path_(std::move(path)) {}
  void remove();
  std::string path_;
};

}  // namespace vusk::platform
