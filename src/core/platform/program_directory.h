#pragma once

#include <filesystem>

namespace vusk::platform {

// The folder of the running program's own executable; empty when the
// system will not say.
std::filesystem::path programDirectory();

}  // namespace vusk::platform
