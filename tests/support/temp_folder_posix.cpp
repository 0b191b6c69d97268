/*
 * Makes a uniquely named folder with mkdtemp and, on destruction, removes it with its contents,
 * ignoring any removal error.
 */
#include "temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vusk::test {

TempFolder::TempFolder(std::string_view prefix) {
  // mkdtemp replaces the six trailing X characters in place, so pattern then holds the created
  // path.
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "cannot make a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vusk::test
