#include "setup/private_file.h"

namespace vusk::setup {

bool writeNewPrivateFile(const std::filesystem::path&, std::string_view, std::string& detail) {
  detail = "not built yet";
  return false;
}

bool replaceFile(const std::filesystem::path&, const std::filesystem::path&, std::string& detail) {
  detail = "not built yet";
  return false;
}

}  // namespace vusk::setup
