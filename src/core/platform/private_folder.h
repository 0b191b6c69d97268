#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vusk::platform {

// A new folder under the system's temporary folder that only the user can
// get at (POSIX: mode 0700, made by mkdtemp; Windows: a protected DACL of
// the user, SYSTEM and Administrators), removed with everything in it when
// the object goes. One file per system: private_folder_posix.cpp,
// private_folder_win32.cpp.
//
// Its name is kPrivateFolderPrefix, the making process's id, "-" and a
// random part. A process that ended without removing its folders (killed
// in the middle of a send) leaves them behind: the next create() of any
// process of the same user removes those whose process is gone.
class PrivateFolder {
 public:
  // Nothing when no such folder could be made.
  static std::optional<PrivateFolder> create();

  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  const std::string& path() const { return path_; }  // native path, UTF-8

 private:
  explicit PrivateFolder(std::string path) : path_(std::move(path)) {}
  void remove();
  std::string path_;
};

inline constexpr std::string_view kPrivateFolderPrefix = "vusk-private-";

// The process id in a private folder's name, or nothing for a name that is
// not one (shared by both systems' sweeps of folders left behind).
std::optional<unsigned long> privateFolderOwnerProcess(std::string_view folderName);

}  // namespace vusk::platform
