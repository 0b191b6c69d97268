#include <windows.h>
#include <sddl.h>

#include <array>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/native_path.h"
#include "platform/private_folder.h"

namespace vusk::platform {
namespace {

struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
using LocalMemory = std::unique_ptr<void, LocalFreeDeleter>;

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// The current user's SID as text ("S-1-5-21-...").
std::optional<std::wstring> currentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  const OwnedHandle ownedToken(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return std::nullopt;
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return std::nullopt;
  const LocalMemory ownedText(text);
  return std::wstring(text);
}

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
  const auto user = currentUserSid();
  if (!user) return std::nullopt;
  // Owned by the user, a protected list (nothing inherited from the
  // temporary folder) that lets the user, SYSTEM and the Administrators in,
  // and that the files made in it inherit.
  const std::wstring descriptorText =
      L"O:" + *user + L"D:P(A;OICI;FA;;;" + *user + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptorText.c_str(), SDDL_REVISION_1, &descriptor,
                                                            nullptr))
    return std::nullopt;
  const LocalMemory ownedDescriptor(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  const std::wstring prefix(kPrivateFolderPrefix.begin(), kPrivateFolderPrefix.end());
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path folder =
        base / (prefix + std::to_wstring(GetCurrentProcessId()) + L"-" + randomPart());
    // Fails when the name is taken: never a folder somebody else made.
    if (CreateDirectoryW(folder.c_str(), &attributes)) return PrivateFolder(utf8Of(folder));
    if (GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vusk::platform
