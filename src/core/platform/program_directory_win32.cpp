#include <windows.h>

#include <string>

#include "platform/program_directory.h"

namespace vusk::platform {

std::filesystem::path programDirectory() {
  // The path may be longer than MAX_PATH: grow until it fits.
  std::wstring executable(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, executable.data(), static_cast<DWORD>(executable.size()));
    if (length == 0) return {};
    if (length < executable.size()) {
      executable.resize(length);
      return std::filesystem::path(executable).parent_path();
    }
    if (executable.size() >= 32768) return {};  // longer than any Windows path
    executable.resize(executable.size() * 2);
  }
}

}  // namespace vusk::platform
