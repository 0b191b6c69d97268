#include <windows.h>

#include <memory>
#include <string>

#include "platform/private_descriptor_win32.h"
#include "setup/private_file.h"

namespace vusk::setup {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

std::string failure(std::string_view call, DWORD error) {
  return std::string(call) + " failed (Windows error " + std::to_string(error) + ")";
}

}  // namespace

bool writeNewPrivateFile(const std::filesystem::path& file, std::string_view content, std::string& detail) {
  // Private from the file's creation on: what settings::exposureOf takes.
  auto descriptor = platform::PrivateDescriptor::make(platform::PrivateDescriptor::For::file, detail);
  if (!descriptor) return false;
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, descriptor->attributes(), CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    detail = failure("CreateFileW", GetLastError());
    return false;
  }
  bool written = true;
  {
    const std::unique_ptr<void, HandleCloser> owned(handle);
    while (written && !content.empty()) {
      const DWORD piece = content.size() > 1u << 20 ? 1u << 20 : static_cast<DWORD>(content.size());
      DWORD count = 0;
      if (!WriteFile(handle, content.data(), piece, &count, nullptr) || count == 0) {
        detail = failure("WriteFile", GetLastError());
        written = false;
        break;
      }
      content.remove_prefix(count);
    }
    if (written && !FlushFileBuffers(handle)) {
      detail = failure("FlushFileBuffers", GetLastError());
      written = false;
    }
  }
  if (!written) DeleteFileW(file.c_str());
  return written;
}

bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string& detail) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    detail = failure("MoveFileExW", GetLastError());
    return false;
  }
  return true;
}

}  // namespace vusk::setup
