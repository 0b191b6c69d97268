#include <windows.h>

#include <array>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "platform/native_path.h"
#include "platform/private_descriptor_win32.h"
#include "platform/private_folder.h"

namespace vusk::platform {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

std::filesystem::path temporaryFolder() {
  std::array<wchar_t, MAX_PATH + 2> buffer{};
  const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length >= buffer.size()) return {};
  return std::filesystem::path(std::wstring(buffer.data(), length));
}

bool processIsGone(DWORD process) {
  const OwnedHandle handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
  // No such process; any other refusal (another user's) leaves it be.
  if (!handle) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD exitCode = 0;
  return GetExitCodeProcess(handle.get(), &exitCode) && exitCode != STILL_ACTIVE;
}

// The private folders under `base` whose process is gone. The temporary
// folder is the user's own on Windows.
void removeLeftovers(const std::filesystem::path& base) {
  std::error_code error;
  std::filesystem::directory_iterator entries(base, error);
  if (error) return;
  for (const auto& entry : entries) {
    const auto process = privateFolderOwnerProcess(utf8Of(entry.path().filename()));
    if (!process || *process == GetCurrentProcessId()) continue;
    const DWORD attributes = GetFileAttributesW(entry.path().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    if (processIsGone(static_cast<DWORD>(*process))) std::filesystem::remove_all(entry.path(), error);
  }
}

std::wstring randomPart() {
  std::random_device source;  // rand_s: the system's random numbers
  static constexpr wchar_t kHex[] = L"0123456789abcdef";
  std::wstring part;
  for (int i = 0; i < 4; ++i) {
    const unsigned int value = source();
    for (int shift = 28; shift >= 0; shift -= 4) part += kHex[(value >> shift) & 0xF];
  }
  return part;
}

}  // namespace

std::optional<PrivateFolder> PrivateFolder::create() {
  const std::filesystem::path base = temporaryFolder();
  if (base.empty()) return std::nullopt;
  removeLeftovers(base);
  // The files made in it inherit its list.
  std::string ignored;
  auto descriptor = PrivateDescriptor::make(PrivateDescriptor::For::folder, ignored);
  if (!descriptor) return std::nullopt;
  const std::wstring prefix(kPrivateFolderPrefix.begin(), kPrivateFolderPrefix.end());
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path folder =
        base / (prefix + std::to_wstring(GetCurrentProcessId()) + L"-" + randomPart());
    // Fails when the name is taken: never a folder somebody else made.
    if (CreateDirectoryW(folder.c_str(), descriptor->attributes())) return PrivateFolder(utf8Of(folder));
    if (GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vusk::platform
