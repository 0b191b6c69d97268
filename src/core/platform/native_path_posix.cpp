#include "platform/native_path.h"

namespace vusk::platform {

std::filesystem::path pathFromUtf8(const std::string& utf8) { return std::filesystem::path(utf8); }

std::string utf8Of(const std::filesystem::path& path) { return path.native(); }

}  // namespace vusk::platform
