#include <windows.h>
#include <sddl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "setup/private_file.h"

namespace vusk::setup {
namespace {

struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
using LocalMemory = std::unique_ptr<void, LocalFreeDeleter>;

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

std::string failure(std::string_view call, DWORD error) {
  return std::string(call) + " failed (Windows error " + std::to_string(error) + ")";
}

// The current user's SID as text ("S-1-5-21-...").
std::optional<std::wstring> currentUserSid(std::string& detail) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    detail = failure("OpenProcessToken", GetLastError());
    return std::nullopt;
  }
  const std::unique_ptr<void, HandleCloser> ownedToken(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    detail = failure("GetTokenInformation", GetLastError());
    return std::nullopt;
  }
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    detail = failure("ConvertSidToStringSidW", GetLastError());
    return std::nullopt;
  }
  const LocalMemory ownedText(text);
  return std::wstring(text);
}

}  // namespace

bool writeNewPrivateFile(const std::filesystem::path& file, std::string_view content, std::string& detail) {
  const auto user = currentUserSid(detail);
  if (!user) return false;
  // Owned by the user, a protected list (nothing inherited from the folder)
  // that lets the user, SYSTEM and the Administrators in: what
  // settings::exposureOf takes, from the file's creation on.
  const std::wstring descriptorText =
      L"O:" + *user + L"D:P(A;;FA;;;" + *user + L")(A;;FA;;;SY)(A;;FA;;;BA)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptorText.c_str(), SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    detail = failure("ConvertStringSecurityDescriptorToSecurityDescriptorW", GetLastError());
    return false;
  }
  const LocalMemory ownedDescriptor(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
