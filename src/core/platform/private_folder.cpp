// What the private folder does the same on every system: its ownership and
// its removal. Making it is each system's (private_folder_posix.cpp,
// private_folder_win32.cpp).
#include "platform/private_folder.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "platform/native_path.h"

namespace vusk::platform {

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

PrivateFolder::~PrivateFolder() { remove(); }

void PrivateFolder::remove() {
  if (path_.empty()) return;
  // remove_all takes a link inside as a link, never what it points at.
  std::error_code error;
  std::filesystem::remove_all(pathFromUtf8(path_), error);
  path_.clear();
}

std::optional<unsigned long> privateFolderOwnerProcess(std::string_view folderName) {
  if (!folderName.starts_with(kPrivateFolderPrefix)) return std::nullopt;
  folderName.remove_prefix(kPrivateFolderPrefix.size());
  unsigned long process = 0;
  const auto [end, fault] = std::from_chars(folderName.data(), folderName.data() + folderName.size(), process);
  if (fault != std::errc() || end == folderName.data() || end == folderName.data() + folderName.size() || *end != '-')
    return std::nullopt;
  return process;
}

}  // namespace vusk::platform
